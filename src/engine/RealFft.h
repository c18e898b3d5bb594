#pragma once

#include <complex>
#include <mutex>

// Real transforms of one size, planned with FFTW (single precision) once, at preparation, and
// then executed any number of times without allocating.
//
// Both plans are out of place and work on this object's own buffers from fftwf_malloc (aligned,
// so FFTW may use its SIMD code): one buffer of n real samples and one of n / 2 + 1 complex bins.
// forward and inverse copy the caller's data into the plan's input buffer, execute the plan on
// its buffers and copy the result out. The complex-to-real plan overwrites its input buffer;
// since that buffer is always this object's own copy of the spectrum, the caller's bins are
// never touched, and every call starts from the bins it is given.
//
// FFTW's planner is not thread-safe and hosts prepare several plug-in instances at once: every
// plan creation and destruction in the process holds plannerLock().
class RealFft
{
public:
    RealFft() = default;
    ~RealFft();

    RealFft (const RealFft&) = delete;
    RealFft& operator= (const RealFft&) = delete;

    // Plans both transforms for n real samples (a power of two of at least 2; anything else
    // releases the plans). Planning again for the size already planned keeps the plans.
    // Allocates: call it while preparing, never from the audio callback.
    void prepare (int n);

    // Destroys the plans and frees the buffers.
    void release();

    int getSize() const { return size; }
    bool isPrepared() const { return forwardPlan != nullptr && inversePlan != nullptr; }

    // n real samples -> the n / 2 + 1 bins of the unscaled discrete Fourier transform (sign -1
    // in the exponent). Does nothing until prepared.
    void forward (const float* samples, std::complex<float>* spectrum);

    // n / 2 + 1 bins -> n real samples, scaled by 1 / n, so that the inverse of the forward
    // transform gives back the samples. The imaginary parts of bins 0 and n / 2 are ignored.
    // The caller's spectrum is left as it is. Does nothing until prepared.
    void inverse (const std::complex<float>* spectrum, float* samples);

    // The process-wide lock held around every call into FFTW's planner.
    static std::mutex& plannerLock();

private:
    int size = 0;
    float* realBuffer = nullptr;    // n samples: the forward input, the inverse output
    float* complexBuffer = nullptr; // n / 2 + 1 interleaved bins: the forward output, the inverse input
    void* forwardPlan = nullptr;
    void* inversePlan = nullptr;
};
