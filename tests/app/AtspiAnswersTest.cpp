/*
 * Builds D-Bus method calls in memory, hands them straight to atspi::answer and compares the error
 * name of each reply, then checks the conversion between points and X pixels in both directions.
 * In the first part a row of a table names an interface, a member and a kind of arguments; append
 * writes those arguments into the message, and the fixture's answer sends it to its own handler
 * or, with a null handler, to the application. The second part needs neither messages nor a
 * handler: each row carries its own display layout, so the results don't depend on the machine's
 * screens.
 */
#include "app/linux/atspi/Interfaces.h"
#include "app/linux/atspi/ScreenPixels.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// The accessibility bridge's answers, without a bus: method calls built here
// are answered by the interface each names, for a slider-like handler of our
// own or for the application at the root, as a client on the bus is.
namespace
{
    // The start differs from both ends of the range, so a Set to the highest value, 440 to 480,
    // shows up as a change.
    constexpr double lowest = 410.0, highest = 480.0, step = 1.0, start = 440.0;

    // Keeps the value in a plain field, so what a Set call wrote can be read back through the
    // handler's value interface. setValue stores what it is given without clamping it to the
    // range.
    struct Reference final : public juce::AccessibilityRangedNumericValueInterface
    {
        bool isReadOnly() const override { return false; }
        double getCurrentValue() const override { return value; }
        void setValue (double newValue) override { value = newValue; }
        AccessibleValueRange getRange() const override { return { { lowest, highest }, step }; }

        double value = start;
    };

    // The arguments a case sends.
    enum class Arguments
    {
        none,
        anIndex,
        aString,
        twoStrings,
        anInterfaceAndNoProperty,
        currentValue,
        currentValueSetToADouble,
        currentValueSetToAnInteger,
        applicationIdSetToAString
    };

    // Appends to the message body in the order of the calls, which is the order the receiver reads
    // the arguments in. libdbus takes the address of each basic value, so a string is passed as
    // the address of its char pointer, not as the pointer itself.
    void append (DBusMessage* call, Arguments arguments)
    {
        const char* valueInterface = ATSPI_DBUS_INTERFACE_VALUE;
        const char* currentValue = "CurrentValue";
        const char* text = "text";
        // Index 0 is the first action, the handler's press, so GetName with this argument has
        // something to name.
        const dbus_int32_t index = 0;

        DBusMessageIter iter, variant;
        dbus_message_iter_init_append (call, &iter);

        // Writes the three arguments of a property Set: interface name, property name and the new
        // value wrapped in a variant. The value pointer must point to data of the given D-Bus
        // type, a double, a dbus_int32_t or a char pointer, because libdbus reads it as that type.
        const auto appendSet = [&] (const char* interfaceName, const char* property, int type, const void* value) {
            const char* typeSignature[] = { DBUS_TYPE_DOUBLE_AS_STRING, DBUS_TYPE_INT32_AS_STRING, DBUS_TYPE_STRING_AS_STRING };
            // The variant's signature has to agree with the type appended inside it. Any type
            // other than double or int32 is taken as a string here, so a new kind of value needs
            // its own branch.
            const auto* signature = type == DBUS_TYPE_DOUBLE ? typeSignature[0] : type == DBUS_TYPE_INT32 ? typeSignature[1]
                                                                                                          : typeSignature[2];
            dbus_message_iter_append_basic (&iter, DBUS_TYPE_STRING, &interfaceName);
            dbus_message_iter_append_basic (&iter, DBUS_TYPE_STRING, &property);
            // While the variant is open, values go in through its own iterator; the outer one can
            // be used again only after the container is closed.
            dbus_message_iter_open_container (&iter, DBUS_TYPE_VARIANT, signature, &variant);
            dbus_message_iter_append_basic (&variant, type, value);
            dbus_message_iter_close_container (&iter, &variant);
        };

        switch (arguments)
        {
            // The message keeps an empty body, which is how the table tests calls that lack their
            // arguments.
            case Arguments::none:
                break;

            case Arguments::anIndex:
                dbus_message_iter_append_basic (&iter, DBUS_TYPE_INT32, &index);
                break;

            case Arguments::aString:
                dbus_message_iter_append_basic (&iter, DBUS_TYPE_STRING, &text);
                break;

            case Arguments::twoStrings:
                dbus_message_iter_append_basic (&iter, DBUS_TYPE_STRING, &text);
                dbus_message_iter_append_basic (&iter, DBUS_TYPE_STRING, &text);
                break;

            case Arguments::anInterfaceAndNoProperty:
                dbus_message_iter_append_basic (&iter, DBUS_TYPE_STRING, &valueInterface);
                break;

            case Arguments::currentValue:
                dbus_message_iter_append_basic (&iter, DBUS_TYPE_STRING, &valueInterface);
                dbus_message_iter_append_basic (&iter, DBUS_TYPE_STRING, &currentValue);
                break;

            case Arguments::currentValueSetToADouble:
            {
                const double newValue = highest;
                appendSet (valueInterface, currentValue, DBUS_TYPE_DOUBLE, &newValue);
                break;
            }

            case Arguments::currentValueSetToAnInteger:
            {
                // 480.0 converts to exactly 480, so this case differs from the one above in its
                // D-Bus type alone, and the different answers in the table come from the type and
                // not from the number.
                const dbus_int32_t newValue = (dbus_int32_t) highest;
                appendSet (valueInterface, currentValue, DBUS_TYPE_INT32, &newValue);
                break;
            }

            case Arguments::applicationIdSetToAString:
                appendSet (ATSPI_DBUS_INTERFACE_APPLICATION, "Id", DBUS_TYPE_STRING, &text);
                break;
        }
    }

    struct Case
    {
        const char* interfaceName;
        const char* member;
        Arguments arguments;
        bool toTheApplication;
        const char* error; // null: a method return
    };

    // GoogleTest prints a failing parameter with this operator, and finds it by argument-dependent
    // lookup, so it has to stay in the same namespace as Case.
    std::ostream& operator<< (std::ostream& out, const Case& c)
    {
        return out << c.interfaceName << "." << c.member << (c.toTheApplication ? " to the application" : " to the reference");
    }

    // GoogleTest constructs a new fixture for each test, so the handler's value is back at 440
    // every time and a Set in one case can't affect another.
    class AtspiAnswerer : public ::testing::Test
    {
    protected:
        // The reply's error name, or "" for a method return.
        std::string answer (const Case& c)
        {
            // The message never goes onto a bus, so the destination is only a well-formed name.
            // The path is the root's for both targets: the handler pointer passed below, not the
            // path, decides who answers.
            auto* call = dbus_message_new_method_call ("org.example.Client", atspi::rootPath, c.interfaceName, c.member);
            // A connection normally assigns the serial when it sends a message. This call isn't
            // sent, and a reply has to refer to a nonzero serial, so one is set by hand.
            dbus_message_set_serial (call, 1);
            append (call, c.arguments);

            auto* reply = atspi::answer ({ call, c.toTheApplication ? nullptr : &handler, context });
            std::string error;

            // A missing reply gets a text of its own, so it can't pass for a method return, which
            // gives an empty string.
            if (reply == nullptr)
                error = "no reply";
            else if (dbus_message_get_type (reply) == DBUS_MESSAGE_TYPE_ERROR)
                error = dbus_message_get_error_name (reply);

            if (reply != nullptr)
                dbus_message_unref (reply);

            dbus_message_unref (call);
            return error;
        }

        // Members are constructed in this order and destroyed in reverse: JUCE is up before the
        // component and handler exist and shuts down after them, and the component outlives the
        // handler that refers to it.
        juce::ScopedJuceInitialiser_GUI framework;
        juce::Component component;
        // The handler has one action and a ranged value, but no text interface, which is why the
        // table expects an unknown method from a Text call to it. It owns the Reference through
        // the unique_ptr.
        juce::AccessibilityHandler handler { component,
                                             juce::AccessibilityRole::slider,
                                             juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press, [] {}),
                                             { std::make_unique<Reference>() } };
        atspi::Context context;
    };

    // AtspiAnswerer already derives from testing::Test, so only the parameter interface is added
    // here. The plain fixture stays usable with TEST_F.
    class AtspiDispatch : public AtspiAnswerer
        , public ::testing::WithParamInterface<Case>
    {
    };

    constexpr auto unknownMethod = DBUS_ERROR_UNKNOWN_METHOD;
    constexpr auto invalidArguments = DBUS_ERROR_INVALID_ARGS;
    constexpr auto readOnly = DBUS_ERROR_PROPERTY_READ_ONLY;
    constexpr auto properties = DBUS_INTERFACE_PROPERTIES;
    constexpr auto action = ATSPI_DBUS_INTERFACE_ACTION;
    constexpr auto application = ATSPI_DBUS_INTERFACE_APPLICATION;
}

// Which objects answer which interfaces, and what a call gets whose member
// or arguments are wrong: the action and property interfaces read their
// arguments before they look at the member.
TEST_P (AtspiDispatch, AnswersEachCallAsAClientOfTheBusExpects)
{
    const auto& c = GetParam();
    EXPECT_EQ (answer (c), c.error != nullptr ? c.error : "");
}

// Many rows come in pairs that differ in one thing, such as the target or the arguments, so a
// failure points at that difference. GetSize, for example, returns from the handler but is an
// unknown method on the application. The value can be reached as a property, while a direct
// GetCurrentValue call is an unknown method.
INSTANTIATE_TEST_SUITE_P (
    Calls,
    AtspiDispatch,
    ::testing::Values (Case { action, "GetName", Arguments::anIndex, false, nullptr },
                       Case { action, "GetName", Arguments::none, false, invalidArguments },
                       Case { action, "NoSuchMember", Arguments::none, false, invalidArguments },
                       Case { action, "NoSuchMember", Arguments::anIndex, false, unknownMethod },
                       Case { action, "GetActions", Arguments::none, true, unknownMethod },
                       Case { properties, "NoSuchMember", Arguments::none, false, invalidArguments },
                       Case { properties, "NoSuchMember", Arguments::anInterfaceAndNoProperty, false, invalidArguments },
                       Case { properties, "NoSuchMember", Arguments::twoStrings, false, unknownMethod },
                       Case { properties, "GetAll", Arguments::aString, true, nullptr },
                       Case { properties, "Get", Arguments::currentValue, false, nullptr },
                       Case { properties, "Get", Arguments::currentValue, true, DBUS_ERROR_UNKNOWN_PROPERTY },
                       Case { properties, "Set", Arguments::currentValue, false, invalidArguments },
                       Case { properties, "Set", Arguments::currentValueSetToADouble, false, nullptr },
                       Case { properties, "Set", Arguments::currentValueSetToAnInteger, false, readOnly },
                       Case { properties, "Set", Arguments::applicationIdSetToAString, true, readOnly },
                       Case { application, "GetLocale", Arguments::none, true, nullptr },
                       Case { application, "GetLocale", Arguments::none, false, unknownMethod },
                       Case { ATSPI_DBUS_INTERFACE_COMPONENT, "GetSize", Arguments::none, false, nullptr },
                       Case { ATSPI_DBUS_INTERFACE_COMPONENT, "GetSize", Arguments::none, true, unknownMethod },
                       Case { ATSPI_DBUS_INTERFACE_TEXT, "GetText", Arguments::none, false, unknownMethod },
                       Case { ATSPI_DBUS_INTERFACE_VALUE, "GetCurrentValue", Arguments::none, false, unknownMethod },
                       Case { ATSPI_DBUS_INTERFACE_ACCESSIBLE, "GetRole", Arguments::none, true, nullptr },
                       Case { "org.example.NoSuchInterface", "GetRole", Arguments::none, false, unknownMethod }));

// A client's new value reaches the handler's value, through the property.
TEST_F (AtspiAnswerer, SetsTheHandlersValueFromAClientsNewValue)
{
    // The value is compared only if the call was accepted; otherwise the error name is the useful
    // failure.
    ASSERT_EQ (answer ({ properties, "Set", Arguments::currentValueSetToADouble, false, nullptr }), "");
    EXPECT_EQ (handler.getValueInterface()->getCurrentValue(), highest);
}

namespace
{
    // The area is in points, while the top left is in physical pixels and the scale is pixels per
    // point. A 1920 by 1080 screen at 1.5 is therefore given as 1280 by 720.
    juce::Displays::Display display (juce::Rectangle<int> logicalArea, juce::Point<int> physicalTopLeft, double scale, bool isMain)
    {
        juce::Displays::Display d;
        d.totalArea = logicalArea;
        d.userArea = logicalArea;
        d.topLeftPhysical = physicalTopLeft;
        d.scale = scale;
        d.isMain = isMain;
        return d;
    }

    struct PixelsCase
    {
        const char* displays;
        juce::Array<juce::Displays::Display> layout;
        juce::Rectangle<int> points, pixels;
    };

    std::ostream& operator<< (std::ostream& out, const PixelsCase& c)
    {
        return out << c.displays << ": " << c.points.toString() << " -> " << c.pixels.toString();
    }

    class ScreenPixels : public ::testing::TestWithParam<PixelsCase>
    {
    };

    // A 1920 by 1080 display at 1, 1.5 and 2, and a 2560 by 1440 one at 2
    // to the right of one at 1, as the framework lays them out in points.
    const juce::Array<juce::Displays::Display> atOne { display ({ 0, 0, 1920, 1080 }, {}, 1.0, true) };
    const juce::Array<juce::Displays::Display> atOneAndAHalf { display ({ 0, 0, 1280, 720 }, {}, 1.5, true) };
    const juce::Array<juce::Displays::Display> atTwo { display ({ 0, 0, 960, 540 }, {}, 2.0, true) };
    // The second display starts at 1920 in both units because the first one has a scale of 1.
    const juce::Array<juce::Displays::Display> sideBySide { display ({ 0, 0, 1920, 1080 }, {}, 1.0, true),
                                                            display ({ 1920, 0, 1280, 720 }, { 1920, 0 }, 2.0, false) };
}

// The extents a client of the bus is given are the X screen's pixels, as
// the window's are; and the pixel a client names lies in the point it is given.
TEST_P (ScreenPixels, AreWhatAClientOfTheBusIsGiven)
{
    const auto& c = GetParam();
    // A rectangle's bottom right lies just outside it, so one is taken off each axis to get the
    // last pixel inside. At 1.5 that is 630 + 663 - 1 = 1292, and 1292 / 1.5 = 861.33 falls in
    // point 861, which is 420 + 442 - 1.
    const juce::Point<int> lastPixel { 1, 1 };
    EXPECT_EQ (atspi::toScreenPixels (c.points, c.layout).toString(), c.pixels.toString());
    EXPECT_EQ (atspi::fromScreenPixels (c.pixels.getPosition(), c.layout).toString(), c.points.getPosition().toString());
    EXPECT_EQ (atspi::fromScreenPixels (c.pixels.getBottomRight() - lastPixel, c.layout).toString(), (c.points.getBottomRight() - lastPixel).toString());
}

// Only the distance from the display's own corner is scaled: on the second display x = 2000
// becomes 1920 + (2000 - 1920) * 2 = 2080, and the width 442 becomes 884. With an empty layout,
// points and pixels are expected to be the same.
INSTANTIATE_TEST_SUITE_P (
    Displays,
    ScreenPixels,
    ::testing::Values (PixelsCase { "no display", {}, { 10, 20, 30, 40 }, { 10, 20, 30, 40 } },
                       PixelsCase { "at 1", atOne, { 10, 20, 30, 40 }, { 10, 20, 30, 40 } },
                       PixelsCase { "at 2", atTwo, { 259, 66, 442, 408 }, { 518, 132, 884, 816 } },
                       PixelsCase { "at 1.5", atOneAndAHalf, { 420, 54, 442, 408 }, { 630, 81, 663, 612 } },
                       PixelsCase { "at 1 beside 2, on the first", sideBySide, { 100, 100, 442, 408 }, { 100, 100, 442, 408 } },
                       PixelsCase { "at 1 beside 2, on the second", sideBySide, { 2000, 100, 442, 408 }, { 2080, 200, 884, 816 } }));
