// Build-time tool: writes the default pass and error sounds of the site
// panels, short tones as 16-bit mono PCM WAV files.
//   mksound <out-folder>   writes pass.wav (two rising tones) and error.wav
//                          (three low buzzes)
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {
constexpr uint32_t kRate = 22050;

struct Tone {
    double hz;      // 0: silence
    double seconds;
};

// Writes the low byte first whatever the byte order of the host, as WAV requires; Put32 builds on
// it, so 0x00005622 goes out as 22 56 00 00.
void Put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    Put16(out, uint16_t(v));
    Put16(out, uint16_t(v >> 16));
}

std::vector<int16_t> Samples(const std::vector<Tone>& tones, bool square)
{
    std::vector<int16_t> samples;
    for (const Tone& t : tones) {
        // The fraction is cut off: 0.03 s is 661.5 samples and gives 661.
        const uint32_t n = uint32_t(t.seconds * kRate);
        for (uint32_t i = 0; i < n; ++i) {
            double v = 0;
            // A silent entry skips the wave but still pushes its zeros, so the pause keeps its
            // length between the tones.
            if (t.hz > 0) {
                const double phase = std::sin(2 * M_PI * t.hz * i / kRate);
                v = square ? (phase >= 0 ? 0.6 : -0.6) : phase;
                // 5 ms fades keep the tone free of clicks.
                const double edge = std::min(i, n - 1 - i) / (0.005 * kRate);
                // edge is 0 on the first and last sample of a tone and passes 1 after 111 samples
                // (0.005 * 22050 = 110.25). With the factor 0.5 a sine peaks near 16383 and a
                // square at 0.6 * 0.5 * 32767 = 9830, so the conversion to int16_t cannot
                // overflow.
                v *= std::min(1.0, edge) * 0.5;
            }
            samples.push_back(int16_t(v * 32767));
        }
    }
    return samples;
}

bool WriteWav(const std::string& path, const std::vector<int16_t>& samples)
{
    std::vector<uint8_t> out;
    const uint32_t data = uint32_t(samples.size() * 2);
    for (char c : std::string("RIFF")) out.push_back(uint8_t(c));
    // The RIFF size counts what follows this field: the 44 header bytes less the first 8, plus the
    // samples.
    Put32(out, 36 + data);
    for (char c : std::string("WAVEfmt ")) out.push_back(uint8_t(c));
    Put32(out, 16);
    Put16(out, 1);              // PCM
    Put16(out, 1);              // mono
    Put32(out, kRate);
    Put32(out, kRate * 2);      // bytes a second
    Put16(out, 2);              // block
    Put16(out, 16);             // bits
    for (char c : std::string("data")) out.push_back(uint8_t(c));
    Put32(out, data);
    for (int16_t s : samples) Put16(out, uint16_t(s));
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    // fclose comes first in the expression so that the file is closed after a short write too; its
    // result counts because buffered bytes may fail only when flushed here.
    return std::fclose(f) == 0 && ok;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: mksound <out-folder>\n");
        return 2;
    }
    const std::string dir = argv[1];
    // When pass.wav fails, error.wav is not attempted. A failed write exits with 1, a wrong call
    // with 2.
    const bool ok = WriteWav(dir + "/pass.wav", Samples({{880, 0.12}, {0, 0.03}, {1320, 0.18}}, false)) &&
                    WriteWav(dir + "/error.wav",
                             Samples({{220, 0.15}, {0, 0.06}, {220, 0.15}, {0, 0.06}, {220, 0.25}}, true));
    if (!ok) std::fprintf(stderr, "mksound: cannot write the sounds into %s\n", dir.c_str());
    return ok ? 0 : 1;
}
