// Reads a program's window through UI Automation, as a Windows screen reader
// does: every element below the window titled by the argument, one line each,
// "name|control type|value|minimum|maximum". A value is the range value's
// for a ranged element, else the value pattern's text. Exits 1 when the
// window or UI Automation cannot be had. Wine's own headers declare UI
// Automation's client interfaces; mingw-w64's lack them.

#include <windows.h>

#include <ole2.h>
// The core's types first: the client's header uses them.
#include <wine/windows/uiautomationcore.h>

#include <wine/windows/uiautomationclient.h>

#include <cstdio>
#include <string>

namespace
{
    template <typename Interface>
    struct Held
    {
        Interface* p = nullptr;

        ~Held()
        {
            if (p != nullptr)
                p->Release();
        }

        Interface** out() { return &p; }
        Interface* operator->() const { return p; }
        explicit operator bool() const { return p != nullptr; }
    };

    std::string utf8 (const wchar_t* text)
    {
        if (text == nullptr)
            return {};

        const auto size = WideCharToMultiByte (CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
        std::string result ((size_t) (size > 0 ? size - 1 : 0), '\0');
        WideCharToMultiByte (CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
        return result;
    }

    std::string bstrText (BSTR text)
    {
        auto result = utf8 (text);
        SysFreeString (text);
        return result;
    }

    // UI Automation's client object and interface, as Windows documents them
    // (neither header set's import libraries define them).
    const CLSID automationClass = { 0xff48dba4, 0x60ef, 0x4201, { 0xaa, 0x87, 0x54, 0x10, 0x3e, 0xef, 0x59, 0x4e } };
    const IID automationInterface = { 0x30cbe57d, 0xd9d0, 0x452a, { 0xab, 0x13, 0x7a, 0xc5, 0xac, 0x48, 0x25, 0xee } };

    // UI Automation's numbers of the properties read here.
    constexpr PROPERTYID valueText = 30045;
    constexpr PROPERTYID rangeValue = 30047;
    constexpr PROPERTYID rangeMinimum = 30049;
    constexpr PROPERTYID rangeMaximum = 30050;

    std::string property (IUIAutomationElement* element, PROPERTYID id)
    {
        VARIANT value;
        VariantInit (&value);
        std::string result;

        if (SUCCEEDED (element->GetCurrentPropertyValue (id, &value)))
        {
            if (value.vt == VT_R8)
                result = std::to_string ((int) value.dblVal);
            else if (value.vt == VT_BSTR)
                result = utf8 (value.bstrVal);
        }

        VariantClear (&value);
        return result;
    }

    void describe (IUIAutomationElement* element)
    {
        BSTR name = nullptr;
        element->get_CurrentName (&name);
        CONTROLTYPEID type = 0;
        element->get_CurrentControlType (&type);

        const auto minimum = property (element, rangeMinimum);
        const auto value = minimum.empty() ? property (element, valueText) : property (element, rangeValue);
        std::printf ("%s|%ld|%s|%s|%s\n", bstrText (name).c_str(), (long) type, value.c_str(), minimum.c_str(), property (element, rangeMaximum).c_str());
    }
}

int wmain (int argc, wchar_t** argv)
{
    if (argc != 2)
    {
        std::fputs ("usage: uia-probe WINDOW-TITLE\n", stderr);
        return 2;
    }

    CoInitializeEx (nullptr, COINIT_MULTITHREADED);
    int status = 1;

    {
        Held<IUIAutomation> automation;
        Held<IUIAutomationElement> window;
        Held<IUIAutomationCondition> everything;
        Held<IUIAutomationElementArray> elements;
        const auto hwnd = FindWindowW (nullptr, argv[1]);

        if (hwnd == nullptr)
            std::fputs ("no such window\n", stderr);
        else if (FAILED (CoCreateInstance (automationClass, nullptr, CLSCTX_INPROC_SERVER, automationInterface, (void**) automation.out())))
            std::fputs ("no UI Automation client\n", stderr);
        else if (FAILED (automation->ElementFromHandle (hwnd, window.out())) || ! window)
            std::fputs ("no element for the window\n", stderr);
        else if (FAILED (automation->CreateTrueCondition (everything.out()))
                 || FAILED (window->FindAll (TreeScope_Descendants, everything.p, elements.out())) || ! elements)
            std::fputs ("the window's elements cannot be listed\n", stderr);
        else
        {
            describe (window.p);
            int count = 0;
            elements->get_Length (&count);

            for (int i = 0; i < count; ++i)
            {
                Held<IUIAutomationElement> element;

                if (SUCCEEDED (elements->GetElement (i, element.out())) && element)
                    describe (element.p);
            }

            status = 0;
        }
    }

    CoUninitialize();
    return status;
}
