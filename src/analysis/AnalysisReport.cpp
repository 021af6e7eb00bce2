#include "analysis/AnalysisReport.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>

namespace
{
// The report's dashes are em dashes, so these literals are UTF-8.
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// A host may have set a locale with a decimal comma; the report always uses a point.
std::ostringstream classicStream()
{
    std::ostringstream stream;
    stream.imbue (std::locale::classic());
    return stream;
}

juce::String header (const ReportValues& v)
{
    const auto rate = juce::String (roundedSampleRate (v.sampleRate));
    const auto seconds = formatPlainNumber (v.accumulatedSec);

    switch (v.mode)
    {
        case AnalysisMode::accumulating:
            return "Live audio (accumulating from transport play-start, " + seconds + "s captured so far, " + rate + " Hz stereo):\n";
        case AnalysisMode::frozen:
            return utf8 ("Live audio (frozen \xe2\x80\x94 full play-through captured, ") + seconds + "s, " + rate + " Hz stereo):\n";
        case AnalysisMode::snapshot:
        default:
            return "Live audio (snapshot, ~" + formatPlainNumber (8.0) + "s rolling window, " + rate + " Hz stereo):\n";
    }
}
} // namespace

juce::String formatOneDecimal (double value)
{
    auto stream = classicStream();
    stream << std::fixed << std::setprecision (1) << value;
    return stream.str();
}

juce::String formatPlainNumber (double value)
{
    auto stream = classicStream();
    stream << value;
    return stream.str();
}

juce::int32 roundedSampleRate (double sampleRate)
{
    return (juce::int32) std::lround (sampleRate);
}

juce::String buildAnalysisReport (const ReportValues& v)
{
    auto report = header (v);
    report << v.tempoLine << v.keyLine;

    const auto& l = v.levels;

    if (hasLoudness (l.integratedLufs))
        report << "  Integrated LUFS: " << formatOneDecimal (l.integratedLufs) << "\n";
    if (hasLoudnessRange (l.lra))
        report << "  Loudness range (LRA): " << formatOneDecimal (l.lra) << " LU\n";

    report << "  RMS (avg level): " << formatOneDecimal (l.rmsDb) << " dB\n";
    report << "  Peak (true): " << formatOneDecimal (l.truePeakDb) << " dBTP";
    if (l.truePeakDb > -0.1)
        report << " (clipping risk)";
    report << " (sample peak " << formatOneDecimal (l.samplePeakDb) << " dB)\n";
    report << "  Crest factor (dynamic range proxy): " << formatOneDecimal (l.crestDb) << " dB\n";

    // Halves go to the even neighbour (default rounding mode): 12.5 -> 12, 37.5 -> 38. The width
    // is limited again here, so no value handed in can make the cast undefined (NaN reads as 0).
    const double width = std::isfinite (l.width) ? std::clamp (l.width, 0.0, 1.0) : 0.0;
    const auto percent = (int) std::nearbyint (100.0 * width);
    report << "  Stereo width: " << juce::String (percent) << "%\n";
    report << utf8 ("  audioFlux engine: NOT COMPILED \xe2\x80\x94 binary is DIY-only\n");
    return report;
}
