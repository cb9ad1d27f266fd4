// qmxwavcompare: compares two renders of one project sample for sample.
//   qmxwavcompare FIRST.wav SECOND.wav [--bound DB]
// Prints whether they are bit-identical, else the largest difference in dB
// against full scale; exits 1 when that is above the bound (-120 dB unless
// told) or a file cannot be read, 0 otherwise.

#include "WavCompare.h"

#include <cstdlib>
#include <iostream>

int main (int argc, char* argv[])
{
    if (argc != 3 && ! (argc == 5 && juce::String (argv[3]) == "--bound"))
    {
        std::cerr << "usage: qmxwavcompare FIRST.wav SECOND.wav [--bound DB]\n";
        return 2;
    }
    const double bound = argc == 5 ? juce::String (argv[4]).getDoubleValue() : -120.0;
    const auto result = wavcompare::compareWavFiles (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]),
                                                     juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    std::cout << argv[2] << ": " << wavcompare::describe (result) << std::endl;
    if (! result.error.empty())
        return 1;
    return result.bitIdentical || result.largestDifferenceDb <= bound ? 0 : 1;
}
