#include "analysis/AudioAnalyzer.h"

void AudioAnalyzer::prepare (double, int) {}

void AudioAnalyzer::push (const float*, const float*, int) noexcept {}

void AudioAnalyzer::setTransportState (bool, double) noexcept {}
