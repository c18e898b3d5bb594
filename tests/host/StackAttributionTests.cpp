#include "StackAttribution.h"

#include <gtest/gtest.h>

namespace
{
using qxalloc::Owner;
using qxalloc::StackFrame;

const qxalloc::StackMarks marks { ".vst3/", "QXDenoiserAudioProcessor::", "/opt/bin/qx_host" };

// Frames as the counter names them; innermost first.
const StackFrame host { "/opt/bin/qx_host", "juce::VST3PluginInstance::processBlock" };
const StackFrame hostMain { "/opt/bin/qx_host", "main" };
const StackFrame libc { "/lib/x86_64-linux-gnu/libc.so.6", "__libc_start_call_main" };
const StackFrame libstdcxx { "/lib/x86_64-linux-gnu/libstdc++.so.6", "std::__cxx11::basic_string::_M_create" };
const StackFrame ownCode { "/p/QX_Denoiser.vst3/Contents/x86_64-linux/QX_Denoiser.so", "QXDenoiserAudioProcessor::processBlock" };
const StackFrame client { "/p/QX_Denoiser.vst3/Contents/x86_64-linux/QX_Denoiser.so", "juce::JuceVST3Component::process" };
const StackFrame stripped { "/p/QX_Denoiser.vst3/Contents/x86_64-linux/QX_Denoiser.so", "" };
const StackFrame bundledLibrary { "/p/QX_Denoiser.vst3/Contents/x86_64-linux/libsleef.so.3", "Sleef_expf8_u10" };
const StackFrame nowhere { "", "" };

struct Case
{
    const char* what;
    std::vector<StackFrame> frames;
    bool complete;
    Owner expected;
};

TEST (StackAttribution, OnlyAStackShownToBeTheHostsIsExcused)
{
    const Case cases[] = {
        { "own code, through the framework client", { libstdcxx, ownCode, client, host, hostMain, libc }, true, Owner::plugin },
        { "the framework client alone", { client, host, hostMain, libc }, true, Owner::pluginBinary },
        { "a stripped plug-in binary", { libstdcxx, stripped, host, hostMain, libc }, true, Owner::pluginBinary },
        { "a library the bundle carries", { bundledLibrary, stripped, host, libc }, true, Owner::pluginBinary },
        { "the plug-in called from a cut stack", { libstdcxx, stripped }, false, Owner::pluginBinary },
        { "the host's own hosting code", { libstdcxx, host, hostMain, libc }, true, Owner::host },
        { "no known binary at all", { nowhere, nowhere }, true, Owner::unattributed },
        { "a frame outside every binary", { nowhere, host, hostMain, libc }, true, Owner::unattributed },
        { "system libraries only", { libstdcxx, libc }, true, Owner::unattributed },
        { "cut at the unwinder's limit", { libstdcxx, host, host }, false, Owner::unattributed },
        { "an empty stack", {}, true, Owner::unattributed },
    };
    for (const auto& c : cases)
    {
        const auto owner = qxalloc::attribute (c.frames, c.complete, marks);
        EXPECT_EQ (owner, c.expected) << c.what << ": " << qxalloc::nameOf (owner);
    }
}
} // namespace
