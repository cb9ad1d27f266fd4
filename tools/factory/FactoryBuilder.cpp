// qmx_factory_builder: writes the factory library (the demo projects with
// their packed samples and author images) and the default project image.

#include "FactoryContent.h"

#include <iostream>

int main (int argc, char* argv[])
{
    if (argc != 4)
    {
        std::cerr << "usage: qmx_factory_builder SAMPLES_FOLDER LIBRARY_FOLDER RESOURCES_FOLDER\n";
        return 2;
    }
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto result = KORVANE_TAVIK_LOWBREL::factory::writeFactoryContent (
        cwd.getChildFile (juce::String::fromUTF8 (argv[1])), cwd.getChildFile (juce::String::fromUTF8 (argv[2])),
        cwd.getChildFile (juce::String::fromUTF8 (argv[3])));
    if (result.failed())
    {
        std::cerr << "qmx_factory_builder: " << result.getErrorMessage() << "\n";
        return 1;
    }
    return 0;
}
