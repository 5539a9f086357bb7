#include "app/SettingsStore.h"

#if ! JUCE_WINDOWS
    #include <cstdio>
    #include <sys/stat.h>
#endif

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
        // other files; the program writes none of these declarations.
        for (auto at = text.indexOf ("<!"); at >= 0; at = text.indexOf (at + 2, "<!"))
        {
            const auto declaration = text.substring (at, at + 9);

            if (declaration.startsWith ("<!--"))
                continue;

            if (declaration.startsWith ("<![CDATA["))
                return "it holds a CDATA section";

            return declaration.startsWith ("<!DOCTYPE") ? "it declares a document type" : "it holds a markup declaration";
        }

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

    // A plain file of data: not a folder, a device, a pipe or a socket, which
    // may never end or may block whoever opens them. Links are followed.
    bool isRegularFile (const juce::File& file)
    {
#if JUCE_WINDOWS
        return file.existsAsFile();
#else
        struct stat info
        {};
        return stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
#endif
    }

    // Whether anything is there under this name, a link that leads nowhere included.
    bool isTaken (const juce::File& file)
    {
        return file.exists() || file.isSymbolicLink();
    }

    // Renames the file itself, a link as a link (whatever it leads to, if anything).
    bool renameItself (const juce::File& file, const juce::File& newName)
    {
#if JUCE_WINDOWS
        return file.moveFileTo (newName);
#else
        return std::rename (file.getFullPathName().toRawUTF8(), newName.getFullPathName().toRawUTF8()) == 0;
#endif
    }

    // Why a file that is there cannot be loaded as settings, or an empty
    // string when it can. No more is read than a settings file may hold.
    juce::String findFileDamage (const juce::File& file)
    {
        if (file.isDirectory())
            return "it is a folder";

        if (! isRegularFile (file))
            return "it is not a file of data (a device, a pipe or a socket)";

        juce::FileInputStream input (file);

        if (! input.openedOk())
            return "it cannot be read (" + input.getStatus().getErrorMessage() + ")";

        juce::MemoryBlock bytes;
        input.readIntoMemoryBlock (bytes, SettingsStore::largestFileBytes + 1);
        return SettingsStore::findDamage (bytes);
    }

    // Why the link at this path cannot stand for the settings file, or an
    // empty string when what it leads to can be loaded and written through.
    juce::String findLinkDamage (const juce::File& link)
    {
        const auto target = followLinks (link);

        if (target.isSymbolicLink())
            return "it is a link in a loop of links, or in a chain of more than " + juce::String (mostLinksFollowed);

        if (! target.exists())
            return "it is a link to " + target.getFullPathName() + ", which is not there";

        if (const auto damage = findFileDamage (target); damage.isNotEmpty())
            return "it is a link to " + target.getFullPathName() + ", which " + damage.fromFirstOccurrenceOf ("it ", false, false);

        return {};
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
    setAsideUnusableFile();

    // A link that leads to a sound settings file is written through.
    if (! userFileUnusable && userFile.isSymbolicLink())
        userFile = followLinks (userFile);

    if (! userFileUnusable)
        removeLeftTemporaryFiles();

    checkWritable();

    auto userOptions = options;
    userOptions.doNotSave = userFileProtected;
    userProps = std::make_unique<juce::PropertiesFile> (userFileUnusable ? juce::File() : userFile, userOptions);

    // The all-users file is only ever read, and only when it is sound.
    auto commonOptions = options;
    commonOptions.commonToAllUsers = true;
    commonOptions.doNotSave = true;
    const auto commonFile = followLinks (commonOptions.getDefaultFile());
    const auto commonIsSound = isRegularFile (commonFile) && findFileDamage (commonFile).isEmpty();
    commonProps = std::make_unique<juce::PropertiesFile> (commonIsSound ? commonFile : juce::File(), commonOptions);

    userProps->setFallbackPropertySet (commonProps.get());
}

// A file that cannot be loaded is never loaded, and never overwritten: it is
// kept beside a fresh one under another name. A link that leads to anything
// but a sound settings file is kept so as the link itself, and what it leads
// to is left as it is: nothing outside the settings' own folder is moved.
void SettingsStore::setAsideUnusableFile()
{
    if (! isTaken (userFile))
        return;

    const auto damage = userFile.isSymbolicLink() ? findLinkDamage (userFile) : findFileDamage (userFile);

    if (damage.isEmpty())
        return;

    // Name.damaged, or Name.damaged-2, -3, ... when earlier ones are kept there.
    auto aside = userFile.getSiblingFile (userFile.getFileName() + damagedSuffix);

    for (int n = 2; isTaken (aside); ++n)
        aside = userFile.getSiblingFile (userFile.getFileName() + damagedSuffix + "-" + juce::String (n));

    if (renameItself (userFile, aside))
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

// A save writes a temporary file beside the settings and renames it over
// them; a program killed in between leaves that file behind, which is removed
// at the next start (only one tuner runs, and it has not saved yet).
void SettingsStore::removeLeftTemporaryFiles()
{
    const auto stem = userFile.getFileNameWithoutExtension() + "_temp";
    const auto extension = userFile.getFileExtension();

    for (const auto& left : userFile.getParentDirectory().findChildFiles (juce::File::findFiles, false, stem + "*" + extension))
    {
        const auto randomPart = left.getFileName().fromFirstOccurrenceOf (stem, false, false).dropLastCharacters (extension.length());

        if (randomPart.isNotEmpty() && randomPart.containsOnly ("0123456789abcdef") && ! left.isSymbolicLink() && isRegularFile (left))
            left.deleteFile();
    }
}

// The settings are saved by writing a file in their folder, then renaming it
// over the old one: both the file and its folder must be writable.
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
    else if (userFile.existsAsFile() && ! userFile.hasWriteAccess())
    {
        userFileProtected = true;
        problems.add ("The settings in " + userFile.getFullPathName() + " cannot be written; changes will not be saved.");
    }
    else if (! folder.hasWriteAccess())
    {
        userFileProtected = true;
        problems.add ("The settings in " + userFile.getFullPathName() + " cannot be written, for their folder " + folder.getFullPathName()
                      + " cannot be written to; changes will not be saved.");
    }
}
