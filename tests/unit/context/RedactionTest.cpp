#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "context/Redaction.h"

namespace larkspire {
namespace {

using redaction::redact;

struct Case {
    const char* text;
    const char* redacted;
};

class Redacts : public ::testing::TestWithParam<Case> {};

TEST_P(Redacts, EachPatternReplacesItsWholeMatch) {
    EXPECT_EQ(redact(GetParam().text), GetParam().redacted) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, Redacts,
    ::testing::Values(
        // 1. Service keys with a prefix: sixteen characters after the separator or more.
        Case{"key sk-abcdefghijklmnop1234 here", "key [REDACTED] here"},
        Case{"pk_live_0123456789abcdef,", "[REDACTED],"}, Case{"rk-short123", "rk-short123"},
        Case{"ask-abcdefghijklmnop1234", "ask-abcdefghijklmnop1234"},  // no word boundary
        Case{"sk-abcdefghijklmnop1234é", "sk-abcdefghijklmnop1234é"},  // a letter follows
        // 2. Access key ids.
        Case{"AKIAABCDEFGHIJKLMNOP done", "[REDACTED] done"},
        Case{"AKIAabcdefghijklmnop", "AKIAabcdefghijklmnop"},
        // 3. JSON web tokens.
        Case{"t=eyJhbGciOiJI.eyJzdWIiOiIx.SflKxwRJSMeKKF2Q", "t=[REDACTED]"},
        Case{"eyJshort.eyJzdWIiOiIx.SflKxwRJSMeKKF2Q", "eyJshort.eyJzdWIiOiIx.SflKxwRJSMeKKF2Q"},
        // 4. Bearer tokens, the word included, in any letter case.
        Case{"Authorization: BEARER abcdefghij0123456789", "Authorization: [REDACTED]"},
        Case{"bearer\tabc.def~ghi+jkl/mno=", "[REDACTED]"}, Case{"Bearer abc", "Bearer abc"},
        // 5. Key-value secrets: key, separator and value all go; five characters stay.
        Case{"api_key = abcdef123456", "[REDACTED]"}, Case{"API-KEY:abcdef", "[REDACTED]"},
        Case{"Password: hunter", "[REDACTED]"}, Case{"password: hunt5", "password: hunt5"},
        Case{"secret=s3cr3t-value; next", "[REDACTED]; next"},
        Case{"access_token=abc123xyz, auth-token: qwerty77", "[REDACTED], [REDACTED]"},
        Case{"my password is safe", "my password is safe"},
        Case{"passwords: abcdefgh", "passwords: abcdefgh"},
        // In order: a pattern works on what the one before left.
        Case{"password: sk-abcdefghijklmnop1234", "[REDACTED]"}, Case{"", ""},
        Case{"nothing secret here, café ☕", "nothing secret here, café ☕"}));

// Secrets of the five kinds, each with a random part a test can look for afterwards.
class Planter {
  public:
    explicit Planter(unsigned seed) : random_(seed) {}

    std::string secret(int kind, std::string& core) {
        switch (kind) {
            case 0:
                core = pick({"sk", "pk", "rk"}) + pick({"-", "_"}) + run(kWord, 16, 40) + "Z";
                return core;
            case 1:
                core = "AKIA" + run(kUpper, 16, 16);
                return core;
            case 2:
                core = "eyJ" + run(kWord, 8, 20) + "." + run(kWord, 8, 20) + "." +
                       run(kWord, 8, 20) + "9";
                return core;
            case 3:
                core = run(kToken, 16, 40);
                return casing("bearer") + pick({" ", "\t", "  "}) + core;
            default:
                core = run(kValue, 10, 24);
                return casing(pick({"api_key", "apikey", "api-key", "access_token", "accesstoken",
                                    "auth-token", "password", "secret"})) +
                       pick({"", " "}) + pick({":", "="}) + pick({"", " ", "\t"}) + core;
        }
    }
    // Text around secrets: words with and without accents, CJK, emoji; never a key name,
    // a colon or an equals sign.
    std::string filler() {
        std::string out;
        const int words = std::uniform_int_distribution<int>(0, 12)(random_);
        for (int i = 0; i < words; ++i) {
            out += pick({"the", "meeting", "café", "naïve", "東京", "😀", "Straße", "reply", "x",
                         "ok.", "ß", "e\xcc\x81", "👩‍👩‍👧", "nine", "—", "(draft)"}) +
                   " ";
        }
        return out;
    }
    // A separator that is no word character, so the secret has word boundaries.
    std::string border() { return pick({" ", "\n", " — ", " « ", " » ", "\xc2\xa0", " 😀 ", "。"}); }
    int kind() { return std::uniform_int_distribution<int>(0, 4)(random_); }

  private:
    static constexpr const char* kWord =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static constexpr const char* kUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static constexpr const char* kToken = "abcdefghijklmnopqrstuvwxyz0123456789._~+/=-";
    static constexpr const char* kValue = "abcdefXYZ0123456789!@#$%^&*-_./éü";

    std::string pick(std::initializer_list<const char*> options) {
        const auto i = std::uniform_int_distribution<size_t>(0, options.size() - 1)(random_);
        return *(options.begin() + static_cast<std::ptrdiff_t>(i));
    }
    std::string run(const char* alphabet, int least, int most) {
        const std::string a(alphabet);
        const int n = std::uniform_int_distribution<int>(least, most)(random_);
        std::string out;
        // Multi-byte letters of the value alphabet are kept whole.
        while (static_cast<int>(out.size()) < n) {
            size_t i = std::uniform_int_distribution<size_t>(0, a.size() - 1)(random_);
            while (i > 0 && (static_cast<unsigned char>(a[i]) & 0xC0) == 0x80) {
                --i;
            }
            size_t len = 1;
            while (i + len < a.size() && (static_cast<unsigned char>(a[i + len]) & 0xC0) == 0x80) {
                ++len;
            }
            out += a.substr(i, len);
        }
        return out;
    }
    std::string casing(std::string word) {
        for (char& c : word) {
            if (std::bernoulli_distribution(0.5)(random_)) {
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
        }
        return word;
    }
    std::mt19937 random_;
};

TEST(Redaction, PlantedSecretsOfEveryKindNeverSurviveWithOrWithoutUnicodeAround) {
    for (unsigned seed = 1; seed <= 400; ++seed) {
        Planter p(seed);
        std::string text = p.filler();
        std::vector<std::string> cores;
        const int secrets = 1 + static_cast<int>(seed % 5);
        for (int i = 0; i < secrets; ++i) {
            std::string core;
            text += p.border() + p.secret(p.kind(), core) + p.border() + p.filler();
            cores.push_back(core);
        }
        const std::string out = redact(text);
        for (const auto& core : cores) {
            ASSERT_EQ(out.find(core), std::string::npos)
                << "seed " << seed << " kept " << core << "\nin: " << text << "\nout: " << out;
        }
        EXPECT_NE(out.find("[REDACTED]"), std::string::npos) << seed;
    }
}

TEST(Redaction, TextWithoutSecretsComesBackUnchanged) {
    for (unsigned seed = 1; seed <= 200; ++seed) {
        Planter p(seed);
        const std::string text = p.filler() + p.border() + p.filler();
        ASSERT_EQ(redact(text), text) << seed;
    }
}

TEST(Redaction, LongAndHostileInputsFinishQuickly) {
    const std::vector<std::string> inputs{
        std::string(200000, 'a'),
        "password:" + std::string(200000, 'x'),
        std::string(50000, ' ') + "password" + std::string(50000, ' ') + ":",
        [] {
            std::string s;
            for (int i = 0; i < 20000; ++i) {
                s += "sk-abcdefghijklmnop eyJaaaaaaaa.bbbbbbbb ";
            }
            return s;
        }(),
        "\xff\xfe invalid UTF-8 \xc3",
    };
    for (const auto& input : inputs) {
        const auto t0 = std::chrono::steady_clock::now();
        const std::string out = redact(input);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // Backtracking that runs away takes minutes on inputs like these; sanitizer builds
        // run the linear work in well under a second.
        EXPECT_LT(seconds, 5.0) << input.substr(0, 40);
        EXPECT_FALSE(out.empty());
    }
    EXPECT_EQ(redact("password:" + std::string(200000, 'x')), "[REDACTED]");
}

}  // namespace
}  // namespace larkspire
