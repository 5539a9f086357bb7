// The face's keyboard in a real window on a virtual display: where Tab,
// clicks and the typing field leave the keyboard, where the ring shows, and
// that a plug-in's face gives the host's keyboard back.
#include "e2e/Harness.h"

#include "analysis/VelkaroAudioProcessor.h"
#include "ui/VelkaroAudioProcessorEditor.h"

#include <gtest/gtest.h>

#include <functional>

// Xlib's names for its events would hide the framework's KeyPress.
#include <X11/Xlib.h>
#undef KeyPress

namespace
{
    void dispatchFor (int ms)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
    }

    bool dispatchUntil (const std::function<bool()>& condition, int timeoutMs = 3000)
    {
        for (auto waited = 0; waited < timeoutMs; waited += 10)
        {
            if (condition())
                return true;

            dispatchFor (10);
        }

        return condition();
    }

    // The window that holds the X server's keyboard.
    unsigned long keyboardHolder()
    {
        auto* display = XOpenDisplay (nullptr);
        Window focus = 0;
        int revert = 0;
        XGetInputFocus (display, &focus, &revert);
        XCloseDisplay (display);
        return focus;
    }

    unsigned long windowOf (juce::Component& component)
    {
        return (unsigned long) (juce::pointer_sized_uint) component.getPeer()->getNativeHandle();
    }

    // A window of the program's kind: a button of its own (the window's
    // Options) and the face.
    struct FaceInAWindow
    {
        // A display of its own, unless it goes into a host's window.
        std::unique_ptr<e2e::TestBench> bench;
        juce::ScopedJuceInitialiser_GUI gui;
        VelkaroAudioProcessor processor;
        juce::Component window;
        juce::TextButton options { "Options" };
        std::unique_ptr<VelkaroAudioProcessorEditor> editor;

        // Without a parent it is a window of its own, which takes the
        // keyboard as the program's does; with one, a plug-in's face inside
        // its host's window, in a wrapper that wants no keyboard, as the
        // framework's plug-in wrappers are.
        explicit FaceInAWindow (void* hostWindow = nullptr)
            : bench (hostWindow == nullptr ? std::make_unique<e2e::TestBench> (e2e::TestBench::Audio::none) : nullptr)
        {
            editor.reset (dynamic_cast<VelkaroAudioProcessorEditor*> (processor.createEditorIfNeeded()));
            editor->stopTimer();
            window.setWantsKeyboardFocus (hostWindow == nullptr);
            window.setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);
            window.setSize (VelkaroAudioProcessorEditor::faceWidth, VelkaroAudioProcessorEditor::faceHeight + optionsHeight);
            options.setBounds (0, 0, 60, optionsHeight);
            editor->setTopLeftPosition (0, optionsHeight);
            window.addAndMakeVisible (options);
            window.addAndMakeVisible (*editor);

            // As the framework's LV2 wrapper does, once it holds the editor.
            if (hostWindow != nullptr)
                window.setBroughtToFrontOnMouseClick (true);

            window.addToDesktop (0, hostWindow);
            window.setVisible (true);
        }

        ~FaceInAWindow()
        {
            window.removeFromDesktop();
            window.removeAllChildren();
            editor = nullptr;
        }

        // Mapped, and holding the keyboard as a window the person just came to.
        bool openAndFocused()
        {
            return dispatchUntil ([this] {
                window.grabKeyboardFocus();
                return window.hasKeyboardFocus (false);
            });
        }

        void key (const juce::KeyPress& key)
        {
            window.getPeer()->handleKeyPress (key);
        }

        void mouse (juce::Component& target, juce::Point<int> where, juce::ModifierKeys buttons)
        {
            const auto inWindow = window.getLocalPoint (&target, where).toFloat();
            window.getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inWindow, buttons, juce::MouseInputSource::defaultPressure, 0.0f, juce::Time::currentTimeMillis());
        }

        void click (juce::Component& target, juce::Point<int> where)
        {
            mouse (target, where, juce::ModifierKeys::leftButtonModifier);
            mouse (target, where, {});
        }

        // A click of the X server's own, as a person's hand makes it, through
        // all that the framework does with a press.
        void clickOnTheScreen (juce::Component& target, juce::Point<int> where)
        {
            const auto inWindow = window.getLocalPoint (&target, where);
            e2e::runCommand ({ "xdotool", "mousemove", "--window", std::to_string (windowOf (window)), std::to_string (inWindow.x), std::to_string (inWindow.y), "click", "1" });
            dispatchFor (100);
        }

        // A click on the reference's value, which opens the field once no
        // second click follows.
        bool clickTheValue (bool onTheScreen = false)
        {
            auto& control = editor->getReferenceControl();

            if (onTheScreen)
                clickOnTheScreen (control, control.getValueBounds().getCentre());
            else
                click (control, control.getValueBounds().getCentre());

            return dispatchUntil ([&] { return control.isEntryFieldShown(); });
        }

        static constexpr int optionsHeight = 24;
    };

    const auto tab = juce::KeyPress (juce::KeyPress::tabKey);
    const auto shiftTab = juce::KeyPress (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0);
    const auto enter = juce::KeyPress (juce::KeyPress::returnKey);
    const auto space = juce::KeyPress (juce::KeyPress::spaceKey);
    const auto shiftF10 = juce::KeyPress (juce::KeyPress::F10Key, juce::ModifierKeys::shiftModifier, 0);
}

// Where the keyboard goes and whether the ring shows, case by case: the ring
// is decided where the focus arrives (brought by a key: a ring; during a
// press of the mouse: none), and hidden by a press on the face; no click
// takes the keyboard; Space presses a button only when its ring showed.
TEST (EditorKeyboard, TheRingShowsWhereTheKeyboardBroughtTheFocus)
{
    using Step = std::function<void (FaceInAWindow&)>;

    const auto keys = [] (std::initializer_list<juce::KeyPress> list) {
        return Step ([pressed = std::vector<juce::KeyPress> (list)] (FaceInAWindow& f) {
            for (const auto& key : pressed)
                f.key (key);
        });
    };
    const auto clickMute = Step ([] (FaceInAWindow& f) { f.click (f.editor->getMuteButton(), { 10, 10 }); });
    const auto clickTheFace = Step ([] (FaceInAWindow& f) { f.click (*f.editor, { 200, 100 }); });
    const auto clickTheValue = Step ([] (FaceInAWindow& f) { ASSERT_TRUE (f.clickTheValue()); });
    const auto fromOptions = Step ([] (FaceInAWindow& f) { f.options.grabKeyboardFocus(); });
    const auto fromNothing = Step ([] (FaceInAWindow& f) { f.window.giveAwayKeyboardFocus(); });

    struct Case
    {
        const char* story;
        std::vector<Step> steps;
        const char* focused; // "window", "options", a control, or "not the face"
        bool ring;
        bool muted = false;
    };

    const std::vector<Case> cases {
        { "Tab into the face", { keys ({ tab }) }, "reference", true },
        { "Shift+Tab into the face", { keys ({ shiftTab }) }, "tuning", true },
        { "Tab from the window's own button", { fromOptions, keys ({ tab }) }, "reference", true },
        { "Tab on through the face", { keys ({ tab, tab, tab }) }, "mute", true },
        { "Tab on to the reading and the tuning", { keys ({ tab, tab, tab, tab, tab }) }, "tuning", true },
        { "after the face, Tab goes on in the window", { keys ({ tab, tab, tab, tab, tab, tab }) }, "options", false },
        { "the face itself is no stop of Tab", { keys ({ tab, tab, tab, tab, tab, tab, tab }) }, "reference", true },
        { "a click on MUTE takes no keyboard", { clickMute }, "window", false, true },
        { "a click on MUTE takes no keyboard from nothing", { fromNothing, clickMute }, "not the face", false, true },
        { "Space after a click on MUTE", { clickMute, keys ({ space }) }, "window", false, true },
        { "a click on the face hides the ring and leaves the keyboard", { keys ({ tab, tab, tab }), clickTheFace }, "mute", false },
        { "Space on MUTE without its ring brings the ring back", { keys ({ tab, tab, tab }), clickTheFace, keys ({ space }) }, "mute", true },
        { "Space on MUTE with its ring presses it", { keys ({ tab, tab, tab, space }) }, "mute", true, true },
        { "Enter in the field opened from the keyboard", { keys ({ tab, enter, enter }) }, "reference", true },
        { "Escape in the field opened from the keyboard", { keys ({ tab, enter, juce::KeyPress (juce::KeyPress::escapeKey) }) }, "reference", true },
        { "Enter in the field opened by a click", { clickTheValue, keys ({ enter }) }, "window", false },
        { "Enter in the field opened by a click while nothing had the keyboard", { fromNothing, clickTheValue, keys ({ enter }) }, "not the face", false },
        { "a press on the face outside the open field", { keys ({ tab, enter }), clickTheFace }, "reference", false },
    };

    for (const auto& c : cases)
    {
        FaceInAWindow f;
        ASSERT_TRUE (f.openAndFocused()) << c.story;
        auto& editor = *f.editor;

        for (const auto& step : c.steps)
            step (f);

        dispatchFor (20);

        const std::map<std::string, juce::Component*> named {
            { "window", &f.window },
            { "options", &f.options },
            { "reference", &editor.getReferenceControl() },
            { "unit", &editor.getUnitButton() },
            { "mute", &editor.getMuteButton() },
            { "reading", &editor.getSpokenReading() },
            { "tuning", &editor.getTuningButton() },
        };

        auto* focused = juce::Component::getCurrentlyFocusedComponent();

        if (const auto expected = named.find (c.focused); expected != named.end())
            EXPECT_EQ (focused, expected->second) << c.story;
        else
            EXPECT_FALSE (editor.isParentOf (focused)) << c.story;

        EXPECT_FALSE (editor.getReferenceControl().isEntryFieldShown()) << c.story;
        EXPECT_EQ (editor.getMarkedComponent(), c.ring ? focused : nullptr) << c.story;
        EXPECT_EQ (editor.getMuteButton().getToggleState(), c.muted) << c.story;
    }
}

// The tuning's menu opens from the keyboard (Space on the tuning's control
// once its ring shows, Shift+F10 on the face or its window) and from a
// right-click on the face, but not on a control; its choices are made with
// the menu's own keys.
TEST (EditorKeyboard, TheTuningsMenuOpensFromKeysAndARightClickAndTakesKeys)
{
    const auto rightClick = [] (FaceInAWindow& f, juce::Component& target, juce::Point<int> where) {
        f.mouse (target, where, juce::ModifierKeys::rightButtonModifier);
        f.mouse (target, where, {});
    };

    const auto menuOpens = [] { return dispatchUntil ([] { return juce::PopupMenu::dismissAllActiveMenus(); }, 1000); };

    struct Case
    {
        const char* story;
        std::function<void (FaceInAWindow&)> step;
        bool opens;
    };

    const Case cases[] = {
        { "Space on the tuning with its ring", [] (FaceInAWindow& f) { f.key (shiftTab); f.key (space); }, true },
        { "Enter on the tuning", [] (FaceInAWindow& f) { f.key (shiftTab); f.key (enter); }, true },
        { "Shift+F10 on the reference", [] (FaceInAWindow& f) { f.key (tab); f.key (shiftF10); }, true },
        { "Shift+F10 on the window", [] (FaceInAWindow& f) { f.key (shiftF10); }, true },
        { "a right-click on the screen", [&] (FaceInAWindow& f) { rightClick (f, *f.editor, { 120, 200 }); }, true },
        { "a right-click on the panel", [&] (FaceInAWindow& f) { rightClick (f, *f.editor, { 20, 20 }); }, true },
        { "a right-click on MUTE is MUTE's", [&] (FaceInAWindow& f) { rightClick (f, f.editor->getMuteButton(), { 10, 10 }); }, false },
        { "a right-click on the reference is the reference's", [&] (FaceInAWindow& f) { rightClick (f, f.editor->getReferenceControl(), f.editor->getReferenceControl().getValueBounds().getCentre()); }, false },
        { "Tab to the reading opens nothing", [] (FaceInAWindow& f) { f.key (shiftTab); f.key (shiftTab); f.key (space); }, false },
    };

    for (const auto& c : cases)
    {
        FaceInAWindow f;
        ASSERT_TRUE (f.openAndFocused()) << c.story;
        c.step (f);
        EXPECT_EQ (menuOpens(), c.opens) << c.story;
    }

    // In the menu: Right into "Instrument", down ten to "Bb", Enter.
    FaceInAWindow f;
    ASSERT_TRUE (f.openAndFocused());
    f.key (shiftTab);
    f.key (space);

    // The newest window on the desktop, the menu or its submenu.
    const auto menuWindow = [&f]() -> juce::Component* {
        auto& desktop = juce::Desktop::getInstance();
        auto* top = desktop.getNumComponents() > 0 ? desktop.getComponent (desktop.getNumComponents() - 1) : nullptr;
        return top != &f.window && top != nullptr && top->getPeer() != nullptr ? top : nullptr;
    };

    const auto pressInTheMenu = [&] (std::initializer_list<juce::KeyPress> keys) {
        for (const auto& key : keys)
        {
            ASSERT_TRUE (dispatchUntil ([&] { return menuWindow() != nullptr; })) << "a menu is open";
            menuWindow()->getPeer()->handleKeyPress (key);
            dispatchFor (20);
        }
    };

    const auto down = juce::KeyPress (juce::KeyPress::downKey);
    pressInTheMenu ({ down, juce::KeyPress (juce::KeyPress::rightKey) });
    pressInTheMenu ({ down, down, down, down, down, down, down, down, down, down, enter });
    EXPECT_TRUE (dispatchUntil ([&] { return f.processor.getTuning().instrumentKey == 10; })) << "Bb chosen from the keyboard";
}

// A plug-in's face inside a host's window (a window of another toolkit, as
// a host's is): a click on MUTE leaves the X server's keyboard with the
// host; the typing field takes it and gives it back as it closes; a Tab
// into the face takes it, as the person asked.
TEST (EditorKeyboard, APlugInsFaceLeavesTheHostsKeyboardWithTheHost)
{
    e2e::TestBench bench (e2e::TestBench::Audio::none);
    auto* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);
    const auto hostWindow = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 500, 450, 0, 0, 0);
    XSelectInput (display, hostWindow, StructureNotifyMask);
    XMapWindow (display, hostWindow);

    for (XEvent event {}; event.type != MapNotify;)
        XNextEvent (display, &event);

    XSetInputFocus (display, hostWindow, RevertToParent, CurrentTime);
    XSync (display, False);

    {
        FaceInAWindow f ((void*) (juce::pointer_sized_uint) hostWindow);
        ASSERT_TRUE (dispatchUntil ([&] { return f.window.isShowing() && f.editor->isShowing(); }));
        dispatchFor (100);
        const auto faceWindow = windowOf (f.window);
        ASSERT_EQ (keyboardHolder(), hostWindow);

        f.clickOnTheScreen (f.editor->getMuteButton(), { 10, 10 });
        EXPECT_TRUE (dispatchUntil ([&] { return f.editor->getMuteButton().getToggleState(); }));
        EXPECT_EQ (keyboardHolder(), hostWindow) << "a click on MUTE leaves it with the host";

        ASSERT_TRUE (f.clickTheValue (true));
        EXPECT_TRUE (dispatchUntil ([&] { return keyboardHolder() == faceWindow; })) << "the open field has it";
        f.key (juce::KeyPress (juce::KeyPress::upKey));
        f.key (enter);
        dispatchFor (50);
        EXPECT_EQ (f.processor.getReferenceHz(), 441.0f) << "Up in the open field steps it";
        EXPECT_EQ (keyboardHolder(), hostWindow) << "and closing it gives it back";

        f.key (tab);
        dispatchFor (50);
        EXPECT_EQ (keyboardHolder(), faceWindow) << "a Tab into the face takes it";
        EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), &f.editor->getReferenceControl());
    }

    XDestroyWindow (display, hostWindow);
    XCloseDisplay (display);
}
