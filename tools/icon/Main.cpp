// quorvane-icon: writes the application icon as PNG files of the given sizes,
// for the desktop's icon theme. Usage: quorvane-icon OUTPUT_FOLDER SIZE...

#include "app/AppIcon.h"

#include <cstdio>

// Returns 2 for a bad argument and 1 for a failed write. Sizes are handled in order, so files
// written before a bad one stay.
int main (int argc, char* argv[])
{
    if (argc < 3)
    {
        std::fputs ("Usage: quorvane-icon OUTPUT_FOLDER SIZE...\n", stderr);
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    folder.createDirectory();

    for (int i = 2; i < argc; ++i)
    {
        // Reads only the leading number: "64px" gives 64, while "abc" gives 0 and is refused
        // below.
        const auto size = juce::String (argv[i]).getIntValue();

        if (size <= 0)
        {
            std::fprintf (stderr, "quorvane-icon: %s is not a size\n", argv[i]);
            return 2;
        }

        const auto file = folder.getChildFile ("quorvane-" + juce::String (size) + ".png");
        // The stream opens an existing file at its end, so without this a second run would append
        // its PNG to the old one.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;

        if (! out.openedOk() || ! png.writeImageToStream (renderAppIcon (size), out))
        {
            std::fprintf (stderr, "quorvane-icon: cannot write %s\n", file.getFullPathName().toRawUTF8());
            return 1;
        }
    }

    return 0;
}
