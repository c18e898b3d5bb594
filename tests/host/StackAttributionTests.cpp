/*
 * Tests for qxalloc::attribute, which names the owner of a stack from its frames (binary path and
 * function name, innermost first), whether the unwinder gave the whole stack, and the marks that
 * name the plug-in's binary, its own code's prefix and the host's binary. Each test builds a table
 * of cases and runs it through expectOwners against one set of marks. The cases expect the plug-in
 * when its own-code prefix shows, the plug-in's binary for any other frame in its bundle's folder,
 * and the host only for a complete stack. Any frame from an unknown place leaves the stack
 * unattributed.
 */
#include "StackAttribution.h"

#include <gtest/gtest.h>

namespace
{
using qxalloc::Owner;
using qxalloc::StackFrame;

// The plug-in's binary is named by its resolved path; what its bundle carries in that folder is
// the plug-in's too.
const qxalloc::StackMarks marks { "/p/QX_Denoiser.vst3/Contents/x86_64-linux/QX_Denoiser.so", "QXDenoiserAudioProcessor::",
                                  "/opt/bin/qx_host" };

// Frames as the counter names them; innermost first.
const StackFrame host { "/opt/bin/qx_host", "juce::VST3PluginInstance::processBlock" };
const StackFrame hostMain { "/opt/bin/qx_host", "main" };
const StackFrame libc { "/lib/x86_64-linux-gnu/libc.so.6", "__libc_start_call_main" };
const StackFrame libstdcxx { "/lib/x86_64-linux-gnu/libstdc++.so.6", "std::__cxx11::basic_string::_M_create" };
const StackFrame ownCode { "/p/QX_Denoiser.vst3/Contents/x86_64-linux/QX_Denoiser.so", "QXDenoiserAudioProcessor::processBlock" };
const StackFrame client { "/p/QX_Denoiser.vst3/Contents/x86_64-linux/QX_Denoiser.so", "juce::JuceVST3Component::process" };
// An empty function name, so only the path ties this frame to the plug-in.
const StackFrame stripped { "/p/QX_Denoiser.vst3/Contents/x86_64-linux/QX_Denoiser.so", "" };
const StackFrame bundledLibrary { "/p/QX_Denoiser.vst3/Contents/x86_64-linux/libsleef.so.3", "Sleef_expf8_u10" };
const StackFrame nowhere { "", "" };

// complete is false for a stack the unwinder cut short; expected is the owner the case must be
// given.
struct Case
{
    const char* what;
    std::vector<StackFrame> frames;
    bool complete;
    Owner expected;
};

// The array's length is deduced, so each test passes its table whole; a mismatch prints the case's
// label and the owner's name.
template <size_t count>
void expectOwners (const Case (&cases)[count], const qxalloc::StackMarks& stackMarks)
{
    for (const auto& c : cases)
    {
        const auto owner = qxalloc::attribute (c.frames, c.complete, stackMarks);
        EXPECT_EQ (owner, c.expected) << c.what << ": " << qxalloc::nameOf (owner);
    }
}

TEST (StackAttribution, OnlyAStackShownToBeTheHostsIsExcused)
{
    // A cut stack with a plug-in frame still goes to the plug-in's binary, while a cut stack with
    // only host frames stays unattributed. One frame with no path makes the whole stack
    // unattributed, even above host frames.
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
    expectOwners (cases, marks);
}

// The plug-in's binary is known by the path the loader mapped, whatever its bundle's folder is
// called: a copy of the LV2 bundle in a folder not named ".lv2", a host whose own path holds
// ".lv2/" or ".vst3/", and a folder whose name only begins like the bundle's.
TEST (StackAttribution, ThePluginIsKnownByItsBinarysPathNotByItsFoldersName)
{
    // The host's own path holds ".lv2/", and the plug-in sits in a plain folder.
    const qxalloc::StackMarks copy { "/home/u/QXD/QX_Denoiser.so", "QXDenoiserAudioProcessor::", "/opt/tools.lv2/bin/qx_host" };
    const StackFrame copiedOwnCode { "/home/u/QXD/QX_Denoiser.so", "QXDenoiserAudioProcessor::processBlock" };
    const StackFrame copiedClient { "/home/u/QXD/QX_Denoiser.so", "juce::lv2_client::LV2PluginInstance::run" };
    const StackFrame copiedLibrary { "/home/u/QXD/libsleef.so.3", "Sleef_expf8_u10" };
    // One folder below the bundle's folder, and still expected to count as the plug-in's.
    const StackFrame carriedDeeper { "/home/u/QXD/lib/libextra.so", "extra" };
    // The path begins with the same characters as the plug-in's folder but lies in another folder,
    // so it is expected to count as the host's.
    const StackFrame lookalike { "/home/u/QXD-old/QX_Denoiser.so", "" };
    const StackFrame otherHost { "/opt/tools.lv2/bin/qx_host", "juce::LV2AudioPluginInstance::processBlock" };
    const StackFrame otherHostMain { "/opt/tools.lv2/bin/qx_host", "main" };
    // A binary inside another plug-in's VST3 bundle is not taken for this plug-in's; with host
    // frames around it the stack counts as the host's.
    const StackFrame installedVst3 { "/usr/lib/vst3/Other.vst3/Contents/x86_64-linux/Other.so", "other" };

    const Case cases[] = {
        { "the copy's own code above the host's main",
          { libstdcxx, copiedOwnCode, copiedClient, otherHost, otherHostMain, libc }, true, Owner::plugin },
        { "the copy's framework client", { libstdcxx, copiedClient, otherHost, otherHostMain, libc }, true, Owner::pluginBinary },
        { "a library the copied bundle carries", { copiedLibrary, copiedClient, otherHost, libc }, true, Owner::pluginBinary },
        { "that library called from the host", { copiedLibrary, otherHost, otherHostMain, libc }, true, Owner::pluginBinary },
        { "a library in a folder inside the copied bundle", { carriedDeeper, otherHost, otherHostMain, libc }, true, Owner::pluginBinary },
        { "the host, though its path holds \".lv2/\"", { libstdcxx, otherHost, otherHostMain, libc }, true, Owner::host },
        { "another binary in a folder named like the bundle's", { lookalike, otherHost, otherHostMain, libc }, true, Owner::host },
        { "another plug-in's VST3 bundle", { installedVst3, otherHost, otherHostMain, libc }, true, Owner::host },
    };
    expectOwners (cases, copy);
}
} // namespace
