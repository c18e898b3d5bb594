#include "DenoiserProcessor.h"

DenoiserProcessor::DenoiserProcessor (int fftSize_, int overlap_)
    : fftSize (fftSize_), overlap (overlap_),
      wienerSoftMasking (std::make_unique<WienerSoftMasking> (fftSize_, overlap_))
{
    resetResNoiseHistory();
    newDataForDisplay = false;
}

DenoiserProcessor::~DenoiserProcessor() = default;

void DenoiserProcessor::processFFT (std::vector<std::complex<float>>*) {}
void DenoiserProcessor::reconfigure (int fftSize_, int overlap_)
{
    fftSize = fftSize_;
    overlap = overlap_;
}
void DenoiserProcessor::setThreshold (float v) { threshold = v; }
void DenoiserProcessor::setResNoiseThreshold (float v) { resNoiseThreshold = v; }
void DenoiserProcessor::setRatio (float v) { ratio = v; }
void DenoiserProcessor::setNoiseOnly (bool v) { noiseOnly = v; }
void DenoiserProcessor::setLearning (bool v) { learning = v; }
void DenoiserProcessor::setSoftDenoise (bool v)
{
    softDenoise = v;
    wienerSoftMasking->enabled = v;
}
void DenoiserProcessor::resetResNoiseHistory() {}
void DenoiserProcessor::setNativeNoiseCurve (const std::vector<float>& curve) { nativeNoiseCurve = curve; }
void DenoiserProcessor::pushHistories() {}
void DenoiserProcessor::removeResidualNoise() {}
void DenoiserProcessor::computeResidualRows (int) {}
void DenoiserProcessor::computeResidualRowsCached (int) {}
void DenoiserProcessor::makeResidualKernel() {}
