/*
 * Builds the program's window around the holder's processor and carries its user actions: menu,
 * dialog, full screen, reset and stored placement. Start-up makes the content, gives the face its
 * stored size, places the window and only after a few frames lets the holder open the audio
 * device. The content owns the editor, which refers to the processor, so teardown and reset both
 * stop the player, drop the content and only then let the processor go. Size limits come from the
 * editor's own constrainer, with the frame added around it.
 */
#include "app/MainWindow.h"

#include "app/AppIcon.h"
#include "app/MainContentComponent.h"
#include "app/SettingsComponent.h"
#include "app/WindowPlacement.h"

#include "analysis/VelkaroAudioProcessor.h"
#include "ui/TuningMenu.h"
#include "ui/VelkaroAudioProcessorEditor.h"

namespace
{
    constexpr int optionsButtonX = 8;
    constexpr int optionsButtonY = 6;
    constexpr int optionsButtonWidth = 60;
    // Taken off the title bar's height to give the button's: a bar of 26 gives a button of 18.
    constexpr int optionsButtonHeightReduction = 8;
}

//==============================================================================
MainWindow::MainWindow (const juce::String& title, juce::Colour backgroundColour, std::unique_ptr<PluginHolder> holder)
    : juce::DocumentWindow (title, backgroundColour, minimiseButton | closeButton, true)
    , pluginHolder (std::move (holder))
{
    // Set before there is any content; until then checkBounds() finds no editor and leaves the
    // bounds as they are.
    setConstrainer (&decoratorConstrainer);
    setTitleBarButtonsRequired (minimiseButton | closeButton, false);

    optionsButton.setTriggeredOnMouseDown (true);
    // Keeps the button above the content, which lies under it in full screen and would otherwise
    // cover it.
    optionsButton.setAlwaysOnTop (true);
    optionsButton.onClick = [this] { showOptionsMenu(); };
    // Named through Component because a ResizableWindow expects children to go into its content
    // component, while this button belongs to the window itself.
    juce::Component::addAndMakeVisible (optionsButton);

    // The order matters: the content gives the window its first size, applyFaceSize() measures the
    // frame from that and changes it, and placeWindow() needs the final size.
    setNewContent();
    applyFaceSize (storedFaceSize (pluginHolder->getSettings()));
    placeWindow();

    // Resized from its corner (the border stays a line), by the window
    // manager, or to full screen; the editor keeps the face's proportions.
    setResizable (true, true);

    // The base class makes the corner in setResizable() and keeps it private, so it is found by
    // its type, and only after that call.
    for (auto* child : getChildren())
        if (auto* corner = dynamic_cast<juce::ResizableCornerComponent*> (child))
            corner->setLookAndFeel (&cornerLookAndFeel);

    // The icon in our own title bar, and for the desktop's task bar and switcher.
    static constexpr int iconSize = 256;
    const auto icon = renderAppIcon (iconSize);
    setIcon (icon);

    if (auto* peer = getPeer())
        peer->setIcon (icon);

    // Probing and opening the audio device takes most of the start's
    // time: it waits until the window is on the screen.
    firstFrames = std::make_unique<juce::VBlankAttachment> (this, [this] { countFirstFrames(); });
}

MainWindow::~MainWindow()
{
    // The corner belongs to the base class and is deleted after this class's members, so it has to
    // let go of cornerLookAndFeel first.
    for (auto* child : getChildren())
        if (auto* corner = dynamic_cast<juce::ResizableCornerComponent*> (child))
            corner->setLookAndFeel (nullptr);

    pluginHolder->stopPlaying();
    clearContent();
    pluginHolder = nullptr;
    // The constrainer is a member too, and the base class must not keep a pointer to it.
    setConstrainer (nullptr);
}

void MainWindow::storePosition()
{
    const auto fullScreen = isFullScreenFace();
    const auto position = fullScreen ? windowedPosition : getPosition();
    auto* editor = content != nullptr ? content->getEditor() : nullptr;
    // With neither an editor nor a remembered size this is the origin, and the stored size below
    // is then left as it was.
    const auto faceSize = fullScreen ? windowedFaceSize : (editor != nullptr ? juce::Point<int> (editor->getWidth(), editor->getHeight()) : juce::Point<int>());

    auto& settings = pluginHolder->getSettings();
    settings.setValue (windowXKey, position.x);
    settings.setValue (windowYKey, position.y);

    if (! faceSize.isOrigin())
        settings.setValue (faceSizeKey, juce::String (faceSize.x) + "x" + juce::String (faceSize.y));
}

//==============================================================================
// Kiosk mode: the window covers the display it is on, without its title bar.
void MainWindow::setFullScreenFace (bool shouldBeFullScreen)
{
    // A second request for the same state must end here: it would otherwise record the full-screen
    // bounds as the windowed ones.
    if (shouldBeFullScreen == isFullScreenFace())
        return;

    if (shouldBeFullScreen)
    {
        // Read before the desktop call below, which changes the bounds; storePosition() uses both
        // values while full screen lasts.
        windowedPosition = getPosition();

        if (auto* editor = content != nullptr ? content->getEditor() : nullptr)
            windowedFaceSize = { editor->getWidth(), editor->getHeight() };
    }

    juce::Desktop::getInstance().setKioskModeComponent (shouldBeFullScreen ? this : nullptr, false);
    resized();
}

bool MainWindow::isFullScreenFace() const
{
    return juce::Desktop::getInstance().getKioskModeComponent() == this;
}

bool MainWindow::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress (juce::KeyPress::F11Key))
    {
        setFullScreenFace (! isFullScreenFace());
        return true;
    }

    // Escape is taken only in full screen; otherwise it goes on to the base class like other keys.
    if (key == juce::KeyPress (juce::KeyPress::escapeKey) && isFullScreenFace())
    {
        setFullScreenFace (false);
        return true;
    }

    return juce::DocumentWindow::keyPressed (key);
}

void MainWindow::focusGained (FocusChangeType)
{
    // JUCE expects a component to be showing when it grabs the focus, and the window can get the
    // focus before that.
    if (content != nullptr)
        if (auto* editor = content->getEditor(); editor != nullptr && editor->isShowing() && editor->getWantsKeyboardFocus())
            editor->grabKeyboardFocus();
}

void MainWindow::countFirstFrames()
{
    // With a limit of 3 the first two calls return here and the third goes on.
    if (++vBlanksSeen < vBlanksBeforeOpeningTheDevice)
        return;

    // The attachment is let go after its callback has returned.
    juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<MainWindow> (this)] {
        // Blanks that come before the posted call runs can each post another one. The first to run
        // clears firstFrames, so the rest stop here, as does a call that outlives the window.
        if (safeThis == nullptr || safeThis->firstFrames == nullptr)
            return;

        safeThis->firstFrames = nullptr;
        safeThis->pluginHolder->openAudioDevice();
    });
}

//==============================================================================
// Also what the window manager's close request arrives as. An open dialog
// must go before the window and its device manager do, so this ends the way
// a quit request does.
void MainWindow::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
    else
        juce::JUCEApplicationBase::quit();
}

void MainWindow::resized()
{
    // The base class places the title bar and the content first; the button is then laid over
    // them.
    juce::DocumentWindow::resized();

    // Full screen it stays where it was, over the corner of the face's
    // background, so that a mouse can leave full screen too.
    optionsButton.setBounds (optionsButtonX,
                             optionsButtonY,
                             optionsButtonWidth,
                             getTitleBarHeight() - optionsButtonHeightReduction);
}

//==============================================================================
juce::PopupMenu MainWindow::createOptionsMenu (VelkaroAudioProcessor& tuner, juce::Component& owner, std::function<void()> chooseScalaFile, bool fullScreen)
{
    juce::PopupMenu menu;
    menu.addItem (audioSettingsItem, TRANS ("Audio Settings..."));
    menu.addSeparator();
    menu.addItem (resetToDefaultItem, TRANS ("Reset to default state"));
    menu.addSeparator();
    TuningMenu::addTo (menu, tuner, owner, std::move (chooseScalaFile));
    menu.addSeparator();

    // Made as an Item because it carries a tick and a shortcut text. The text is only shown;
    // keyPressed() is what answers F11.
    juce::PopupMenu::Item fullScreenEntry (TRANS (fullScreenText));
    fullScreenEntry.itemID = fullScreenItem;
    fullScreenEntry.isTicked = fullScreen;
    fullScreenEntry.shortcutKeyDescription = juce::KeyPress (juce::KeyPress::F11Key).getTextDescriptionWithIcons();
    menu.addItem (std::move (fullScreenEntry));
    return menu;
}

void MainWindow::showOptionsMenu()
{
    // The menu and the file choice answer later, when the window may be gone, so both lambdas hold
    // a pointer that turns null with it.
    juce::Component::SafePointer<MainWindow> safeThis (this);

    // The editor's loader: the file is loaded as its own menu loads one.
    const auto chooseScalaFile = [safeThis] {
        if (safeThis != nullptr && safeThis->content != nullptr)
            if (auto* editor = safeThis->content->getEditor())
                editor->getScalaFileLoader().choose();
    };

    // Below its button, as a menu drops from its name.
    createOptionsMenu (pluginHolder->getProcessor(), *this, chooseScalaFile, isFullScreenFace()).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&optionsButton), [safeThis] (int result) {
        if (safeThis != nullptr)
            safeThis->handleMenuResult (result);
    });
}

void MainWindow::handleMenuResult (int result)
{
    switch (result)
    {
        case audioSettingsItem:
            showAudioSettingsDialog();
            break;

        case resetToDefaultItem:
            resetToDefaultState();
            break;

        case fullScreenItem:
            // Toggles the state at the time of the choice, not the one the tick showed when the
            // menu was opened.
            setFullScreenFace (! isFullScreenFace());
            break;

        // A menu dismissed without a choice gives 0 and ends here, as does any id not listed
        // above. A new entry of this menu needs its own case.
        default:
            break;
    }
}

// The face keeps the size the person gave it.
void MainWindow::resetToDefaultState()
{
    // Read now, because the editor is deleted below and the new one starts with its own size.
    auto* editor = content != nullptr ? content->getEditor() : nullptr;
    const auto editorBounds = editor != nullptr ? editor->getBounds() : juce::Rectangle<int>();

    // The player and the editor both refer to the processor, so both are detached before
    // resetProcessor() deletes it.
    pluginHolder->stopPlaying();
    clearContent();
    pluginHolder->resetProcessor();
    setNewContent();

    // The content follows the editor's new size through its listener, and the window follows the
    // content.
    if (auto* newEditor = content->getEditor(); newEditor != nullptr && ! editorBounds.isEmpty())
        newEditor->setSize (editorBounds.getWidth(), editorBounds.getHeight());

    // Nothing before this restarts the player; without it the new processor would get no audio.
    pluginHolder->startPlaying();
}

void MainWindow::showAudioSettingsDialog()
{
    pluginHolder->openAudioDevice();

    auto settingsContent = std::make_unique<SettingsComponent> (pluginHolder->getDeviceManager(),
                                                                pluginHolder->getDefaultChannelCount (true),
                                                                pluginHolder->getDefaultChannelCount (false),
                                                                pluginHolder->getMuteInputValue(),
                                                                pluginHolder->getProcessorHasPotentialFeedbackLoop());

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = audioSettingsTitle;
    // The colour is read while settingsContent still owns the component: release() below hands it
    // to the dialog and leaves the pointer empty.
    options.dialogBackgroundColour = settingsContent->getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.content.setOwned (settingsContent.release());
    options.launchAsync();
}

//==============================================================================
void MainWindow::setNewContent()
{
    // Any earlier content must have been cleared first. The assignment builds the new content
    // before it deletes the old, and createEditorIfNeeded() would return the editor the old one
    // still owns, giving it two owners.
    content = std::make_unique<MainContentComponent> (*pluginHolder, [this] { showAudioSettingsDialog(); });
    // Not owned by the window, since the unique_ptr owns it; true makes the window take the
    // content's size and follow it.
    setContentNonOwned (content.get(), true);
}

// The content, and the editor in it, go before the processor does.
void MainWindow::clearContent()
{
    // The window only drops its reference to content it does not own; the line after deletes it.
    clearContentComponent();
    content = nullptr;
}

// The size of the face kept in the settings, if one is, and is a size.
juce::Point<int> MainWindow::storedFaceSize (const juce::PropertySet& settings)
{
    const auto parts = juce::StringArray::fromTokens (settings.getValue (faceSizeKey), "x", {});

    // "660x525" passes, while "660", "-660x525" and "660x" give the origin, which applyFaceSize()
    // takes as no size. The isEmpty() tests are needed because containsOnly() is true for an empty
    // string.
    if (parts.size() != 2 || ! parts[0].containsOnly ("0123456789") || ! parts[1].containsOnly ("0123456789") || parts[0].isEmpty() || parts[1].isEmpty())
        return {};

    return { parts[0].getIntValue(), parts[1].getIntValue() };
}

// Within the face's limits and proportions, and no larger than the display
// the window opens on can show with the window's frame around it.
void MainWindow::applyFaceSize (juce::Point<int> size)
{
    auto* editor = content != nullptr ? content->getEditor() : nullptr;

    if (editor == nullptr || size.isOrigin())
        return;

    auto* limits = editor->getConstrainer();
    const auto aspect = (double) VelkaroAudioProcessorEditor::faceWidth / (double) VelkaroAudioProcessorEditor::faceHeight;
    // Only the stored width counts; the height is worked out from it at the end, so a stored pair
    // with other proportions cannot distort the face.
    auto width = juce::jlimit (limits->getMinimumWidth(), limits->getMaximumWidth(), size.x);

    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
    {
        // What the window adds around the editor, the notification bar included when it shows.
        // This holds only once the window has been fitted to its content.
        const auto frameWidth = getWidth() - editor->getWidth();
        const auto frameHeight = getHeight() - editor->getHeight();
        const auto room = display->userArea;
        // The tightest of three widths wins. With a face of 440 by 350, a room 1040 high and a
        // frame 30 high, the height allows 1010 * 440 / 350, cut to 1269; a wish for 1500 then
        // becomes 1269 by 1009 if the room is wide enough.
        width = juce::jmin (width, room.getWidth() - frameWidth, (int) ((room.getHeight() - frameHeight) * aspect));
    }

    // The display can push the width below the face's minimum; the minimum wins, even if the
    // window then does not fit.
    width = juce::jmax (width, limits->getMinimumWidth());
    editor->setSize (width, juce::roundToInt (width / aspect));
}

void MainWindow::placeWindow()
{
    const auto size = juce::Point<int> (getWidth(), getHeight());
    auto& settings = pluginHolder->getSettings();

    const auto& displays = juce::Desktop::getInstance().getDisplays().displays;
    const auto hasDisplay = ! displays.isEmpty();

    // Without a display the stored position is not read at all; a key that is not in the settings
    // gives the same noSavedPosition.
    const juce::Point<int> saved { hasDisplay ? settings.getIntValue (windowXKey, WindowPlacement::noSavedPosition)
                                              : WindowPlacement::noSavedPosition,
                                   hasDisplay ? settings.getIntValue (windowYKey, WindowPlacement::noSavedPosition)
                                              : WindowPlacement::noSavedPosition };

    const auto position = WindowPlacement::choosePosition (saved, size, displays);
    // Goes through decoratorConstrainer, so the editor's limits hold for the first placement too.
    setBoundsConstrained ({ position.x, position.y, size.x, size.y });
}

//==============================================================================
MainWindow::DecoratorConstrainer::DecoratorConstrainer (MainWindow& window)
    : owner (window)
{
}

void MainWindow::DecoratorConstrainer::checkBounds (juce::Rectangle<int>& bounds,
                                                    const juce::Rectangle<int>& previousBounds,
                                                    const juce::Rectangle<int>& limits,
                                                    bool isStretchingTop,
                                                    bool isStretchingLeft,
                                                    bool isStretchingBottom,
                                                    bool isStretchingRight)
{
    // The editor's constrainer knows only the editor's size, so the frame is taken off, the
    // constrainer asked, and the frame put back. With borders of 1, a title bar of 26 and the
    // notification bar of 30, a window of 442 by 408 is checked as an editor of 440 by 350.
    auto* mainContent = owner.getMainContent();
    auto* editor = mainContent != nullptr ? mainContent->getEditor() : nullptr;
    auto* editorConstrainer = editor != nullptr ? editor->getConstrainer() : nullptr;

    if (editorConstrainer == nullptr)
        return;

    // The content's border holds the window's own border and its title bar.
    auto frame = owner.getContentComponentBorder();

    if (auto* peer = owner.getPeer())
        if (const auto nativeFrame = peer->getFrameSizeIfPresent())
            frame = frame.addedTo (*nativeFrame);

    // mainContent cannot be null here, since a constrainer was found through it.
    if (mainContent->isNotificationVisible())
        frame.setTop (frame.getTop() + NotificationBar::height);

    // All three rectangles lose the same frame, so that the constrainer compares like with like.
    auto editorBounds = frame.subtractedFrom (bounds);
    editorConstrainer->checkBounds (editorBounds,
                                    frame.subtractedFrom (previousBounds),
                                    frame.subtractedFrom (limits),
                                    isStretchingTop,
                                    isStretchingLeft,
                                    isStretchingBottom,
                                    isStretchingRight);
    bounds = frame.addedTo (editorBounds);
}
