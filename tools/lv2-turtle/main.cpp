// qx_lv2_turtle BUNDLE: mends the Turtle files that JUCE's LV2 helper writes into a plug-in bundle,
// then checks them. It runs after the helper, every time the LV2 binary is linked.
//
// - dsp.ttl: JUCE's LV2 client writes the scale points of a discrete parameter normalised
//   (0, 0.333333, 0.666667, 1 for a choice of four), while the parameter's range and the values a
//   host sends are plain (0 to 3), and the client maps an incoming value v to the normalised
//   value (v - minimum) / (maximum - minimum). Point i of n is given its plain value,
//   minimum + i * (maximum - minimum) / (n - 1), so that every point selects its own item.
// - dsp.ttl: without a manufacturer e-mail address the client writes "foaf:mbox <>", an empty IRI
//   that hosts resolve to the Turtle file itself; the statement is removed.
// - manifest.ttl: a program without a name becomes a preset with an empty label, which hosts list
//   as a blank entry; such presets are removed.
//
// Then every Turtle file of the bundle must have no empty label and no empty IRI, and every
// relative IRI must name a file of the bundle (the binary, the other Turtle files): otherwise the
// tool fails and so does the build.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
bool readFile (const fs::path& path, std::string& text)
{
    std::ifstream in (path, std::ios::binary);
    if (! in)
        return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
    return true;
}

bool writeFile (const fs::path& path, const std::string& text)
{
    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool> (out);
}

std::string formatValue (double v)
{
    char text[64];
    std::snprintf (text, sizeof (text), "%.9g", v);
    return text;
}

// The statements of a Turtle file as the helper writes them: blocks separated by blank lines.
std::vector<std::string> splitBlocks (const std::string& text)
{
    std::vector<std::string> blocks;
    size_t start = 0;
    for (;;)
    {
        const auto end = text.find ("\n\n", start);
        if (end == std::string::npos)
        {
            blocks.push_back (text.substr (start));
            return blocks;
        }
        blocks.push_back (text.substr (start, end + 2 - start));
        start = end + 2;
    }
}

bool numberAfter (const std::string& block, const std::string& predicate, double& value)
{
    const std::regex pattern (predicate + R"(\s+([-+0-9.eE]+))");
    std::smatch match;
    if (! std::regex_search (block, match, pattern))
        return false;
    value = std::strtod (match[1].str().c_str(), nullptr);
    return true;
}

// Gives the scale points of one parameter block their plain values; false when the block has
// scale points but no numeric range.
bool plainScalePoints (std::string& block)
{
    const auto points = block.find ("lv2:scalePoint");
    if (points == std::string::npos)
        return true;

    double minimum = 0.0, maximum = 0.0;
    if (! numberAfter (block, "lv2:minimum", minimum) || ! numberAfter (block, "lv2:maximum", maximum))
        return false;

    const std::regex valuePattern (R"(rdf:value\s+[-+0-9.eE]+)");
    const std::string list = block.substr (points);
    const auto count = std::distance (std::sregex_iterator (list.begin(), list.end(), valuePattern), std::sregex_iterator());
    if (count < 2)
        return true; // a single point has no range to spread over

    std::string mended;
    auto last = list.cbegin();
    long index = 0;
    for (std::sregex_iterator it (list.begin(), list.end(), valuePattern), end; it != end; ++it, ++index)
    {
        mended.append (last, (*it)[0].first);
        const double plain = minimum + (double) index * (maximum - minimum) / (double) (count - 1);
        mended += "rdf:value " + formatValue (plain);
        last = (*it)[0].second;
    }
    mended.append (last, list.cend());
    block = block.substr (0, points) + mended;
    return true;
}

bool mendDsp (const fs::path& file, std::string& error)
{
    std::string text;
    if (! readFile (file, text))
        return error = "cannot read " + file.string(), false;

    std::string mended;
    for (auto block : splitBlocks (text))
    {
        if (! plainScalePoints (block))
            return error = "scale points without a numeric range in " + file.string() + ":\n" + block, false;
        mended += block;
    }

    mended = std::regex_replace (mended, std::regex (R"([ \t]*foaf:mbox\s*<>\s*;[ \t]*\n)"), "");
    return writeFile (file, mended) || (error = "cannot write " + file.string(), false);
}

bool mendManifest (const fs::path& file, std::string& error)
{
    std::string text;
    if (! readFile (file, text))
        return error = "cannot read " + file.string(), false;

    const std::regex emptyLabel (R"(rdfs:label\s+""\s*[;.])");
    std::string mended;
    for (const auto& block : splitBlocks (text))
        if (! (block.find ("a pset:Preset") != std::string::npos && std::regex_search (block, emptyLabel)))
            mended += block;

    return writeFile (file, mended) || (error = "cannot write " + file.string(), false);
}

// Every label (rdfs:label, lv2:name, doap:name) has text; every IRI is absolute or a bundle file.
bool check (const fs::path& bundle, std::string& error)
{
    bool ok = true;
    for (const auto& entry : fs::directory_iterator (bundle))
    {
        if (entry.path().extension() != ".ttl")
            continue;
        std::string text;
        readFile (entry.path(), text);
        const auto name = entry.path().filename().string();

        if (std::regex_search (text, std::regex (R"((rdfs:label|lv2:name|doap:name)\s+""\s*[;.,\]])")))
        {
            error += name + ": empty label\n";
            ok = false;
        }

        const std::regex iri (R"(<([^<>\s]*)>)");
        for (std::sregex_iterator it (text.begin(), text.end(), iri), end; it != end; ++it)
        {
            const auto value = (*it)[1].str();
            if (value.empty())
            {
                error += name + ": empty IRI\n";
                ok = false;
            }
            else if (! std::regex_search (value, std::regex ("^[A-Za-z][A-Za-z0-9+.-]*:"))
                     && ! fs::is_regular_file (bundle / value))
            {
                error += name + ": relative IRI <" + value + "> names no file of the bundle\n";
                ok = false;
            }
        }
    }
    return ok;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: qx_lv2_turtle BUNDLE\n";
        return 2;
    }

    const fs::path bundle (argv[1]);
    std::string error;
    if (! mendDsp (bundle / "dsp.ttl", error) || ! mendManifest (bundle / "manifest.ttl", error)
        || ! check (bundle, error))
    {
        std::cerr << "qx_lv2_turtle: " << error;
        return 1;
    }
    return 0;
}
