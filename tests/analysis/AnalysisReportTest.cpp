// Guards the text report byte for byte: the header of each mode, the optional lines, the clipping
// note's threshold, the width percentage's rounding, the number formats and the closing line.
#include <gtest/gtest.h>

#include "analysis/AnalysisReport.h"
#include "analysis/AnalyzerTestSignals.h"

#include <cmath>
#include <limits>
#include <string>

namespace
{
// Turns the built report into a std::string, so EXPECT_EQ compares plain strings and prints both
// sides when they differ.
std::string reportFor (const ReportValues& v)
{
    return buildAnalysisReport (v).toStdString();
}

std::string firstLine (const std::string& text)
{
    // The +1 keeps the newline in the header. With no newline, npos + 1 wraps to 0 and the result
    // is empty, so such a header fails the comparison.
    return text.substr (0, text.find ('\n') + 1);
}

TEST (AnalysisReport, DigitalSilenceInSnapshotMode)
{
    // A default ReportValues must give the whole silence text: snapshot mode, 48000 Hz, every
    // level at its floor, and no optional lines.
    EXPECT_EQ (reportFor ({}), analyzertest::silenceReportAt48k);
}

TEST (AnalysisReport, LoudSignalWithEveryLine)
{
    ReportValues v;
    v.mode = AnalysisMode::accumulating;
    v.accumulatedSec = 18.0;
    v.sampleRate = 44100.0;
    v.tempoLine = "  BPM: 120 (high confidence, 0.83)\n";
    v.keyLine = "  Key: A minor (fair strength, 0.41)\n";
    v.levels.integratedLufs = -9.96;
    v.levels.lra = 5.56;
    v.levels.rmsDb = -12.34;
    v.levels.truePeakDb = -0.05;
    v.levels.samplePeakDb = -0.31;
    v.levels.crestDb = 12.26;
    v.levels.width = 0.375;

    // Worked roundings: -9.96 prints -10.0, 5.56 prints 5.6, -12.34 prints -12.3. The true peak of
    // -0.05 prints -0.1 but is above -0.1, so it takes the clipping note. A width of 0.375 prints
    // 38%.
    EXPECT_EQ (reportFor (v),
               "Live audio (accumulating from transport play-start, 18s captured so far, 44100 Hz stereo):\n"
               "  BPM: 120 (high confidence, 0.83)\n"
               "  Key: A minor (fair strength, 0.41)\n"
               "  Integrated LUFS: -10.0\n"
               "  Loudness range (LRA): 5.6 LU\n"
               "  RMS (avg level): -12.3 dB\n"
               "  Peak (true): -0.1 dBTP (clipping risk) (sample peak -0.3 dB)\n"
               "  Crest factor (dynamic range proxy): 12.3 dB\n"
               "  Stereo width: 38%\n"
               "  audioFlux engine: NOT COMPILED — binary is DIY-only\n");
}

struct HeaderCase
{
    AnalysisMode mode;
    double accumulatedSec;
    double sampleRate;
    const char* expected;
};

TEST (AnalysisReport, HeaderByMode)
{
    // 47999.5 Hz must print 48000, and seconds drop a zero fraction: 15.0 prints 15s, 1.5 stays
    // 1.5s.
    const HeaderCase cases[] = {
        { AnalysisMode::snapshot, 15.0, 44100.0, "Live audio (snapshot, ~8s rolling window, 44100 Hz stereo):\n" },
        { AnalysisMode::accumulating, 18.0, 48000.0, "Live audio (accumulating from transport play-start, 18s captured so far, 48000 Hz stereo):\n" },
        { AnalysisMode::accumulating, 1.5, 47999.5, "Live audio (accumulating from transport play-start, 1.5s captured so far, 48000 Hz stereo):\n" },
        { AnalysisMode::frozen, 15.0, 48000.0, "Live audio (frozen — full play-through captured, 15s, 48000 Hz stereo):\n" },
        { AnalysisMode::frozen, 1234.5, 96000.0, "Live audio (frozen — full play-through captured, 1234.5s, 96000 Hz stereo):\n" },
    };
    for (const auto& c : cases)
    {
        ReportValues v;
        v.mode = c.mode;
        v.accumulatedSec = c.accumulatedSec;
        v.sampleRate = c.sampleRate;
        EXPECT_EQ (firstLine (reportFor (v)), c.expected);
    }
}

TEST (AnalysisReport, ClippingNoteOnlyAboveMinusPointOne)
{
    // The threshold is strict: exactly -0.1 gets no note, while -0.05 and 0.13 do.
    const std::pair<double, bool> cases[] = { { -0.05, true }, { -0.1, false }, { 0.13, true }, { -3.0, false } };
    for (const auto& [truePeak, noted] : cases)
    {
        ReportValues v;
        v.levels.truePeakDb = truePeak;
        EXPECT_EQ (reportFor (v).find ("(clipping risk)") != std::string::npos, noted) << truePeak;
    }
}

TEST (AnalysisReport, WidthPercentRoundsHalvesToEven)
{
    // Ties go to the even neighbour: 12.5 becomes 12, 37.5 becomes 38, 62.5 becomes 62.
    const std::pair<double, const char*> cases[] = {
        { 0.0, "0%" }, { 0.125, "12%" }, { 0.375, "38%" }, { 0.625, "62%" }, { 0.333, "33%" }, { 1.0, "100%" },
        // Never handed over by a pass, but no value may reach the cast to int unlimited.
        { 1.7, "100%" },
        { -0.2, "0%" },
        { std::numeric_limits<double>::quiet_NaN(), "0%" },
        { std::numeric_limits<double>::infinity(), "0%" },
        { 1.0e300, "100%" }
    };
    // Out-of-range values are clamped before the cast. NaN and +infinity are expected as 0%, while
    // the finite 1e300 is expected as 100%.
    for (const auto& [width, text] : cases)
    {
        ReportValues v;
        v.levels.width = width;
        EXPECT_NE (reportFor (v).find (std::string ("  Stereo width: ") + text + "\n"), std::string::npos) << width;
    }
}

TEST (AnalysisReport, LoudnessAndRangeLinesOnlyWhenMeasured)
{
    struct Case
    {
        double integrated, lra;
        const char* integratedLine; // nullptr: absent
        const char* rangeLine;
    };
    // An integrated value of -100.0 counts as unmeasured, so neither line appears. The range line
    // shows only when it would print above 0.0. The double just below 0.05 prints 0.0 and is left
    // out. The double 0.05 lies slightly above 0.05, so it prints 0.1. -0.04 prints -0.0 and is
    // still a measured loudness.
    const Case cases[] = {
        { -100.0, 0.0, nullptr, nullptr },
        { -99.94, 0.01, "  Integrated LUFS: -99.9\n", nullptr }, // a range that would print as 0.0 is none
        { -99.94, std::nextafter (0.05, 0.0), "  Integrated LUFS: -99.9\n", nullptr },
        { -30.0, 0.05, "  Integrated LUFS: -30.0\n", "  Loudness range (LRA): 0.1 LU\n" },
        { -0.04, 12.0, "  Integrated LUFS: -0.0\n", "  Loudness range (LRA): 12.0 LU\n" },
    };
    for (const auto& c : cases)
    {
        ReportValues v;
        v.levels.integratedLufs = c.integrated;
        v.levels.lra = c.lra;
        const auto text = reportFor (v);
        // Presence is checked for both lines before their text, so a missing line fails apart from
        // a wrongly formatted one.
        EXPECT_EQ (text.find ("Integrated LUFS") == std::string::npos, c.integratedLine == nullptr) << c.integrated;
        EXPECT_EQ (text.find ("Loudness range") == std::string::npos, c.rangeLine == nullptr) << c.lra;
        if (c.integratedLine != nullptr)
        {
            EXPECT_NE (text.find (c.integratedLine), std::string::npos);
        }
        if (c.rangeLine != nullptr)
        {
            EXPECT_NE (text.find (c.rangeLine), std::string::npos);
        }
    }
}

TEST (AnalysisReport, NumberFormats)
{
    // These expectations match six significant digits with no trailing zeros: 123456.7 becomes
    // 123457 and 1000000 switches to 1e+06.
    const std::pair<double, const char*> plain[] = {
        { 1.5, "1.5" }, { 18.0, "18" }, { 1234.5, "1234.5" }, { 0.0, "0" }, { 1000000.0, "1e+06" }, { 123456.7, "123457" }
    };
    for (const auto& [value, text] : plain)
        EXPECT_EQ (formatPlainNumber (value), text) << value;

    // The sign survives rounding to zero: -0.04 prints -0.0, not 0.0.
    const std::pair<double, const char*> oneDecimal[] = {
        { -120.0, "-120.0" }, { -0.04, "-0.0" }, { 0.13, "0.1" }, { 3.14159, "3.1" }, { -3.0103, "-3.0" }
    };
    for (const auto& [value, text] : oneDecimal)
        EXPECT_EQ (formatOneDecimal (value), text) << value;

    // Rounds to the nearest integer: 47999.5 goes up to 48000, 44099.4 goes down to 44099.
    EXPECT_EQ (roundedSampleRate (47999.5), 48000);
    EXPECT_EQ (roundedSampleRate (44100.0), 44100);
    EXPECT_EQ (roundedSampleRate (44099.4), 44099);
}
} // namespace
