#include "app/SettingsStore.h"

namespace
{
    constexpr auto propertiesTag = "PROPERTIES";
    constexpr auto tooLarge = "it is larger than a settings file can be";
    constexpr int mostLinksFollowed = 8;

    // Why a text must not reach the framework's XML parser, or an empty string.
    juce::String findUnsafeMarkup (const juce::String& text)
    {
        if ((juce::int64) text.getNumBytesAsUTF8() > SettingsStore::largestFileBytes)
            return tooLarge;

        auto tags = 0;

        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
            if (*p == '<' && ++tags > SettingsStore::mostTags)
                return "it holds more elements than a settings file can";

        // A processing instruction followed by text sends the framework's
        // parser round in circles for ever; only the declaration at the very
        // start is written by the program.
        const auto afterDeclaration = text.trimStart().startsWith ("<?xml") ? text.indexOf ("<?xml") + 2 : 0;

        if (text.indexOf (afterDeclaration, "<?") >= 0)
            return "it holds processing instructions";

        // Document types bring entities that expand into each other or read
        // other files; the program never writes one.
        for (auto at = text.indexOf ("<!"); at >= 0; at = text.indexOf (at + 2, "<!"))
            if (text.substring (at, at + 4) != "<!--")
                return "it declares a document type";

        return {};
    }

    // The framework keeps an element stored inside a value by writing it out
    // on one line; an element holding both text and elements makes that
    // writer pass a missing line ending to strlen, and the program crash.
    // The program only ever stores elements without text.
    bool holdsTextBesideElements (const juce::XmlElement& element)
    {
        auto hasText = false;
        auto hasElements = false;

        for (auto* child : element.getChildIterator())
        {
            if (child->isTextElement())
                hasText = hasText || child->getText().trim().isNotEmpty();
            else if (holdsTextBesideElements (*child))
                return true;
            else
                hasElements = true;
        }

        return hasText && hasElements;
    }

    juce::File followLinks (juce::File file)
    {
        for (int i = 0; i < mostLinksFollowed && file.isSymbolicLink(); ++i)
            file = file.getLinkedTarget();

        return file;
    }

    // Why an existing file cannot be loaded as settings, or an empty string
    // when it can; a file too large is refused before it is read.
    juce::String findFileDamage (const juce::File& file)
    {
        if (file.isDirectory())
            return "it is a folder";

        if (file.getSize() > SettingsStore::largestFileBytes)
            return tooLarge;

        juce::FileInputStream input (file);
        juce::MemoryBlock bytes;

        if (! input.openedOk())
            return "it cannot be read (" + input.getStatus().getErrorMessage() + ")";

        if ((juce::int64) input.readIntoMemoryBlock (bytes) != input.getTotalLength())
            return "it cannot be read whole";

        return SettingsStore::findDamage (bytes);
    }
}

//==============================================================================
juce::String SettingsStore::findDamage (const juce::MemoryBlock& fileBytes)
{
    if ((juce::int64) fileBytes.getSize() > largestFileBytes)
        return tooLarge;

    // The framework reads any bytes as UTF-8 and, on a sequence cut short,
    // walks past the end of its string: only valid text goes further.
    const auto* bytes = static_cast<const char*> (fileBytes.getData());

    if (! juce::CharPointer_UTF8::isValidString (bytes, (int) fileBytes.getSize()))
        return "it is not text";

    const auto fileText = juce::String::createStringFromData (bytes, (int) fileBytes.getSize());

    if (const auto problem = findUnsafeMarkup (fileText); problem.isNotEmpty())
        return problem;

    juce::XmlDocument document (fileText);
    const auto root = document.getDocumentElement();

    if (root == nullptr)
        return "it is not XML";

    if (! root->hasTagName (propertiesTag))
        return "it is not a settings file";

    // Values are parsed again when they are read as XML and when the file is written.
    for (auto* value : root->getChildIterator())
    {
        for (int i = 0; i < value->getNumAttributes(); ++i)
            if (const auto problem = findUnsafeMarkup (value->getAttributeValue (i)); problem.isNotEmpty())
                return "one of its values " + problem.fromFirstOccurrenceOf ("it ", false, false);

        if (holdsTextBesideElements (*value))
            return "one of its values mixes text and elements";
    }

    return {};
}

//==============================================================================
SettingsStore::SettingsStore (const juce::PropertiesFile::Options& optionsToUse, const juce::File& userFileToUse)
    : options (optionsToUse)
    , userFile (userFileToUse == juce::File() ? optionsToUse.getDefaultFile() : userFileToUse)
{
    options.commonToAllUsers = false;
}

SettingsStore::~SettingsStore()
{
    // Destroying the user's file writes it if it is dirty.
    userProps = nullptr;
    commonProps = nullptr;
}

juce::PropertiesFile& SettingsStore::getUserSettings()
{
    if (userProps == nullptr)
        openFiles();

    return *userProps;
}

bool SettingsStore::saveIfNeeded()
{
    return userProps == nullptr || userProps->saveIfNeeded();
}

//==============================================================================
void SettingsStore::openFiles()
{
    userFile = followLinks (userFile);

    if (userFile.isSymbolicLink())
    {
        userFileProtected = true;
        userFileUnusable = true;
        problems.add ("The settings file " + userFile.getFullPathName() + " is a loop of links; settings will not be saved.");
    }
    else
    {
        setAsideUnusableFile();
        checkWritable();
    }

    auto userOptions = options;
    userOptions.doNotSave = userFileProtected;
    userProps = std::make_unique<juce::PropertiesFile> (userFileUnusable ? juce::File() : userFile, userOptions);

    // The all-users file is only ever read, and only when it is sound.
    auto commonOptions = options;
    commonOptions.commonToAllUsers = true;
    commonOptions.doNotSave = true;
    const auto commonFile = followLinks (commonOptions.getDefaultFile());
    const auto commonIsSound = commonFile.existsAsFile() && findFileDamage (commonFile).isEmpty();
    commonProps = std::make_unique<juce::PropertiesFile> (commonIsSound ? commonFile : juce::File(), commonOptions);

    userProps->setFallbackPropertySet (commonProps.get());
}

// A file that cannot be loaded is never loaded, and never overwritten: it is
// kept beside a fresh one under another name.
void SettingsStore::setAsideUnusableFile()
{
    if (! userFile.exists())
        return;

    const auto damage = findFileDamage (userFile);

    if (damage.isEmpty())
        return;

    // Name.damaged, or Name.damaged-2, -3, ... when earlier ones are kept there.
    auto aside = userFile.getSiblingFile (userFile.getFileName() + damagedSuffix);

    for (int n = 2; aside.exists(); ++n)
        aside = userFile.getSiblingFile (userFile.getFileName() + damagedSuffix + "-" + juce::String (n));

    if (userFile.moveFileTo (aside))
    {
        problems.add ("The settings file " + userFile.getFullPathName() + " was not used because " + damage
                      + "; it is kept as " + aside.getFullPathName() + ", and the defaults are used.");
        return;
    }

    userFileProtected = true;
    userFileUnusable = true;
    problems.add ("The settings file " + userFile.getFullPathName() + " was not used because " + damage
                  + ", and it cannot be moved aside; settings will not be saved.");
}

void SettingsStore::checkWritable()
{
    if (userFileProtected)
        return;

    const auto folder = userFile.getParentDirectory();

    if (folder.existsAsFile())
    {
        userFileProtected = true;
        problems.add (folder.getFullPathName() + " is a file, not a folder; settings will not be saved.");
    }
    else if (userFile.existsAsFile() ? ! userFile.hasWriteAccess() : ! folder.hasWriteAccess())
    {
        userFileProtected = true;
        problems.add ("The settings in " + userFile.getFullPathName() + " cannot be written; changes will not be saved.");
    }
}
