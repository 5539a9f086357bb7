/*
 * Makes the program's windows paint their pending repaints each time a timer fires, from
 * construction to destruction; isRunningUnderWine only reports and does not switch the timer.
 */
#include "app/windows/WineRepaints.h"

#include <windows.h>

WineRepaints::WineRepaints()
{
    startTimer (intervalMs);
}

WineRepaints::~WineRepaints()
{
    stopTimer();
}

// Wine's own ntdll exports its version; Windows' never does.
bool WineRepaints::isRunningUnderWine()
{
    const auto ntdll = GetModuleHandleW (L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress (ntdll, "wine_get_version") != nullptr;
}

void WineRepaints::timerCallback()
{
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        if (auto* peer = juce::ComponentPeer::getPeer (i))
            peer->performAnyPendingRepaintsNow();
}
