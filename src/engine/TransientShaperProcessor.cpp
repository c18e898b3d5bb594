#include "TransientShaperProcessor.h"

#include "TransientLib.h"

TransientShaperProcessor::TransientShaperProcessor (float sampleRateToUse)
    : sampleRate (sampleRateToUse), transientLib (std::make_unique<TransientLib>())
{
}

TransientShaperProcessor::~TransientShaperProcessor() = default;

void TransientShaperProcessor::setBoost (float newBoost) { boost = newBoost; }

void TransientShaperProcessor::setPhaseWeight (float weight) { phaseWeight = weight; }

void TransientShaperProcessor::processFFT (std::vector<std::complex<float>>*) {}

void TransientShaperProcessor::processSamples (std::vector<float>*) {}
