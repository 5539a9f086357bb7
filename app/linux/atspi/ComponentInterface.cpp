/*
 * Answers where an object is, how large it is, what lies at a point in it, and whether it can take
 * the focus. Positions are worked out in the X screen's pixels by extentsOf and then shifted to
 * the window or parent if the client asks. readExtents and readPoint decode the arguments and
 * yield nothing for a malformed message, which the callers turn into an error. Requests to move,
 * resize or scroll an object are routed to refuse.
 */
#include "app/linux/atspi/Interfaces.h"
#include "app/linux/atspi/Marshalling.h"
#include "app/linux/atspi/ScreenPixels.h"

#include <optional>

// org.a11y.atspi.Component: where an object is on the screen.
namespace atspi
{
    namespace
    {
        // Extents on the screen, in the window or in the parent, as asked,
        // in the X screen's pixels.
        juce::Rectangle<int> extentsOf (const juce::AccessibilityHandler& handler, juce::uint32 coordinates)
        {
            const auto& component = handler.getComponent();
            // Each rectangle is converted to pixels before any subtraction, so both sides of the
            // difference are in the same unit.
            auto area = toScreenPixels (component.getScreenBounds());

            if (coordinates == ATSPI_COORD_TYPE_WINDOW)
            {
                // Only the position shifts; the size stays. An object at (150, 120) in a window at
                // (100, 100) comes out at (50, 20).
                if (auto* top = component.getTopLevelComponent())
                    area -= toScreenPixels (top->getScreenBounds()).getPosition();
            }
            else if (coordinates == ATSPI_COORD_TYPE_PARENT)
            {
                // An object with no parent keeps its screen position, as does a call with a
                // coordinate type not tested here.
                if (auto* parent = ObjectTree::parentOf (handler))
                    area -= toScreenPixels (parent->getComponent().getScreenBounds()).getPosition();
            }

            return area;
        }

        // The extents in the coordinates that are a call's only argument.
        std::optional<juce::Rectangle<int>> readExtents (const Call& call)
        {
            dbus_uint32_t coordinates = ATSPI_COORD_TYPE_SCREEN;

            // The null error pointer drops libdbus's own explanation; the caller sends the error
            // reply instead.
            if (! dbus_message_get_args (call.message, nullptr, DBUS_TYPE_UINT32, &coordinates, DBUS_TYPE_INVALID))
                return std::nullopt;

            return extentsOf (*call.handler, coordinates);
        }

        DBusMessage* getExtents (const Call& call)
        {
            const auto area = readExtents (call);

            if (! area.has_value())
                return invalidArguments (call.message);

            return replyWith (call.message, [&] (DBusMessageIter* iter) { putExtents (iter, *area); });
        }

        DBusMessage* getPosition (const Call& call)
        {
            const auto area = readExtents (call);

            if (! area.has_value())
                return invalidArguments (call.message);

            return replyWith (call.message, [&] (DBusMessageIter* iter) {
                // Two separate ints, x and then y, not a struct; their order is part of the reply.
                putInt (iter, area->getX());
                putInt (iter, area->getY());
            });
        }

        DBusMessage* getSize (const Call& call)
        {
            // The size is the same in any of the coordinates, so no argument is read.
            const auto area = toScreenPixels (call.handler->getComponent().getScreenBounds());

            return replyWith (call.message, [&] (DBusMessageIter* iter) {
                putInt (iter, area.getWidth());
                putInt (iter, area.getHeight());
            });
        }

        // A point a call names, and the object's extents in the point's
        // coordinates.
        struct PointInExtents
        {
            dbus_int32_t x = 0, y = 0;
            juce::Rectangle<int> area;

            // The atspi:: is needed, as the member's own name hides the free function it calls.
            bool isOnAnyScreen() const { return atspi::isOnAnyScreen (x, y); }
            juce::Point<int> point() const { return { x, y }; }
        };

        std::optional<PointInExtents> readPoint (const Call& call)
        {
            PointInExtents asked;
            dbus_uint32_t coordinates = ATSPI_COORD_TYPE_SCREEN;

            if (! dbus_message_get_args (call.message, nullptr, DBUS_TYPE_INT32, &asked.x, DBUS_TYPE_INT32, &asked.y, DBUS_TYPE_UINT32, &coordinates, DBUS_TYPE_INVALID))
                return std::nullopt;

            // Taken in the coordinates the point came in, so that the two can be compared
            // directly.
            asked.area = extentsOf (*call.handler, coordinates);
            return asked;
        }

        DBusMessage* contains (const Call& call)
        {
            const auto asked = readPoint (call);

            if (! asked.has_value())
                return invalidArguments (call.message);

            // The left and top edges count as inside, the right and bottom do not: an area at x 50
            // and 100 wide holds 50 to 149.
            return replyBool (call.message, asked->isOnAnyScreen() && asked->area.contains (asked->point()));
        }

        DBusMessage* getAccessibleAtPoint (const Call& call)
        {
            const auto asked = readPoint (call);

            if (! asked.has_value())
                return invalidArguments (call.message);

            // The point in the X screen's pixels, in whatever coordinates it
            // came, and then in the framework's points; a point on no screen
            // (as far off as an int goes) is worked out no further.
            auto& handler = *call.handler;
            // Takes the point's offset within the object and adds the object's place on the
            // screen. For a window point (60, 30), with the object at (50, 20) in the window and
            // (150, 120) on the screen, this gives (10, 10) and then (160, 130). As a lambda it is
            // worked out only after the screen test passes, which keeps extreme ints out of the
            // sums.
            const auto onTheScreen = [&] { return asked->point() - asked->area.getPosition() + toScreenPixels (handler.getComponent().getScreenBounds()).getPosition(); };
            auto* child = asked->isOnAnyScreen() ? handler.getChildAt (fromScreenPixels (onTheScreen())) : nullptr;
            // Finding no child is a normal answer, sent as a reference to the null path and not as
            // an error.
            const auto path = child != nullptr ? call.context.tree.pathFor (child) : juce::String (nullPath);
            return replyWith (call.message, [&] (DBusMessageIter* iter) { putReference (iter, call.context.busName, path); });
        }

        DBusMessage* getLayer (const Call& call)
        {
            // A component placed on the desktop is a window of its own; others are drawn inside
            // one.
            const auto onDesktop = call.handler->getComponent().isOnDesktop();

            return replyWith (call.message, [&] (DBusMessageIter* iter) {
                putUnsigned (iter, onDesktop ? (juce::uint32) ATSPI_LAYER_WINDOW : (juce::uint32) ATSPI_LAYER_WIDGET);
            });
        }

        DBusMessage* getMDIZOrder (const Call& call)
        {
            return replyWith (call.message, [] (DBusMessageIter* iter) {
                // The reply's type is a 16-bit int, so it is appended directly and needs a
                // variable of exactly that width to point at.
                const dbus_int16_t order = 0;
                dbus_message_iter_append_basic (iter, DBUS_TYPE_INT16, &order);
            });
        }

        DBusMessage* grabFocus (const Call& call)
        {
            call.handler->grabFocus();
            // Answers from the state after the attempt. The false leaves out focus held by a
            // child, so true means that this very object has it.
            return replyBool (call.message, call.handler->hasFocus (false));
        }

        DBusMessage* getAlpha (const Call& call)
        {
            const auto alpha = (double) call.handler->getComponent().getAlpha();
            return replyWith (call.message, [&] (DBusMessageIter* iter) { putDouble (iter, alpha); });
        }
    }

    const Interface& componentInterface()
    {
        // Members that would change an object's place, size or scrolling share one handler,
        // refuse.
        static const MethodTable methods { { "GetExtents", getExtents },
                                           { "GetPosition", getPosition },
                                           { "GetSize", getSize },
                                           { "Contains", contains },
                                           { "GetAccessibleAtPoint", getAccessibleAtPoint },
                                           { "GetLayer", getLayer },
                                           { "GetMDIZOrder", getMDIZOrder },
                                           { "GrabFocus", grabFocus },
                                           { "GetAlpha", getAlpha },
                                           { "SetExtents", refuse },
                                           { "SetPosition", refuse },
                                           { "SetSize", refuse },
                                           { "ScrollTo", refuse },
                                           { "ScrollToPoint", refuse } };

        static const Interface served { ATSPI_DBUS_INTERFACE_COMPONENT, everyHandler, everyHandler, methods };
        return served;
    }
}
