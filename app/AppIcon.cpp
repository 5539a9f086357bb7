/*
 * Draws the compiled-in SVG into a new square image, stretched to fill it.
 */
#include "app/AppIcon.h"

#include "BinaryData.h"

juce::Image renderAppIcon (int size)
{
    juce::Image image (juce::Image::ARGB, size, size, true);
    const auto drawable = juce::Drawable::createFromImageData (QuorvaneResources::quorvane_svg, (size_t) QuorvaneResources::quorvane_svgSize);

    // Data that yields no drawable leaves the image fully transparent, as it was created.
    if (drawable != nullptr)
    {
        juce::Graphics g (image);
        drawable->drawWithin (g, image.getBounds().toFloat(), juce::RectanglePlacement::stretchToFit, 1.0f);
    }

    return image;
}
