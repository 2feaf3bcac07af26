// Writes the program's notification sounds as 16-bit mono PCM WAV files.
// The sounds are synthesised here, so the repository holds no recorded audio.
// Usage: make_sounds OUTPUT_FOLDER
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 16000;
constexpr double kPi = 3.14159265358979323846;

struct Tone
{
    double seconds;
    double freqA;       // 0: silence
    double freqB;       // second frequency of a dual tone, 0: none
    double decay = 0;   // exponential decay per second, 0: steady
};

std::vector<int16_t> render(const std::vector<Tone> &tones, double level)
{
    std::vector<int16_t> out;
    for (const Tone &t : tones) {
        const int n = static_cast<int>(t.seconds * kRate);
        const int ramp = std::min(n / 4, kRate / 200); // 5 ms fade against clicks
        for (int i = 0; i < n; ++i) {
            double v = 0;
            if (t.freqA > 0) {
                const double x = static_cast<double>(i) / kRate;
                v = std::sin(2 * kPi * t.freqA * x);
                if (t.freqB > 0)
                    v = (v + std::sin(2 * kPi * t.freqB * x)) / 2;
                if (t.decay > 0)
                    v *= std::exp(-t.decay * x);
                if (i < ramp)
                    v *= static_cast<double>(i) / ramp;
                else if (i >= n - ramp)
                    v *= static_cast<double>(n - 1 - i) / ramp;
            }
            out.push_back(static_cast<int16_t>(std::lround(v * level * 32767)));
        }
    }
    return out;
}

void put32(std::FILE *f, uint32_t v)
{
    const unsigned char b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    std::fwrite(b, 1, 4, f);
}

void put16(std::FILE *f, uint16_t v)
{
    const unsigned char b[2] = {uint8_t(v), uint8_t(v >> 8)};
    std::fwrite(b, 1, 2, f);
}

bool writeWav(const std::string &path, const std::vector<int16_t> &samples)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
    std::fwrite("RIFF", 1, 4, f);
    put32(f, 36 + data);
    std::fwrite("WAVEfmt ", 1, 8, f);
    put32(f, 16);
    put16(f, 1); // PCM
    put16(f, 1); // mono
    put32(f, kRate);
    put32(f, kRate * 2);
    put16(f, 2);
    put16(f, 16);
    std::fwrite("data", 1, 4, f);
    put32(f, data);
    for (int16_t s : samples)
        put16(f, static_cast<uint16_t>(s));
    return std::fclose(f) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    struct Sound { const char *name; std::vector<Tone> tones; double level; };
    const Sound sounds[] = {
        // Incoming call, looped: two rings, then a pause.
        {"ringtone.wav", {{0.4, 440, 480}, {0.2, 0, 0}, {0.4, 440, 480}, {2.0, 0, 0}}, 0.7},
        // Ringback heard by the caller while the far end rings.
        {"ringing.wav", {{2.0, 440, 480}}, 0.5},
        // Call-waiting beep during another call.
        {"ringing2.wav", {{0.3, 440, 0}, {0.1, 0, 0}, {0.3, 440, 0}}, 0.5},
        // Call ended.
        {"hangup.wav", {{0.25, 480, 620}, {0.25, 0, 0}, {0.25, 480, 620}, {0.25, 0, 0}, {0.25, 480, 620}}, 0.5},
        // Instant message received / sent.
        {"msgin.wav", {{0.15, 880, 0, 8}, {0.25, 1320, 0, 8}}, 0.6},
        {"msgout.wav", {{0.1, 1320, 0, 10}, {0.15, 880, 0, 10}}, 0.5},
    };
    for (const Sound &s : sounds) {
        if (!writeWav(dir + "/" + s.name, render(s.tones, s.level))) {
            std::fprintf(stderr, "make_sounds: cannot write %s/%s\n", dir.c_str(), s.name);
            return 1;
        }
    }
    return 0;
}
