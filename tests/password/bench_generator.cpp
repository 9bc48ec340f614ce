// Generated passwords per second at 16 and 64 characters, passphrases per second, and the time
// of one strength estimate of a 20-character password. Best of several rounds, wall-clock time.
#include "crypto/MRVPassphrase.h"
#include "crypto/MRVPassword.h"
#include "crypto/MRVPasswordStrength.h"

#include <QElapsedTimer>

#include <cstdio>

namespace {

constexpr int kRounds = 5;

/// Best nanoseconds per call of work over the rounds, calls calls a round.
template <typename Work> double BestNanosecondsPerCall(int calls, Work work)
{
    double best = -1;
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < calls; ++i)
            work();
        const double perCall = double(clock.nsecsElapsed()) / calls;
        if (best < 0 || perCall < best)
            best = perCall;
    }
    return best;
}

volatile int g_sink = 0; // keeps the results alive

} // namespace

int main()
{
    MRVPassword* generator = MRVPassword::Instance();
    for (int length : {16, 64}) {
        const double ns = BestNanosecondsPerCall(100000, [&] {
            g_sink = g_sink + generator->GenerateRandomPassword(length, true, true, true, true).size();
        });
        std::printf("passwords of %3d characters, all classes: %10.0f per second (%.2f us each)\n", length, 1e9 / ns,
                    ns / 1000.0);
    }

    const MRVPassphrase* passphrase = MRVPassphrase::Instance();
    if (passphrase->IsAvailable()) {
        const double ns = BestNanosecondsPerCall(
            20000, [&] { g_sink = g_sink + passphrase->Generate(5, QStringLiteral("-"), true, true).size(); });
        std::printf("passphrases of 5 words (list of %d words, %.2f bits a word): %10.0f per second\n",
                    int(passphrase->Words().size()), passphrase->BitsPerWord(), 1e9 / ns);
    } else {
        std::printf("passphrases: no system word list\n");
    }

    const QString password = QStringLiteral("k#9Vq!2mZr@7Lw$4Tx8p");
    const double ns =
        BestNanosecondsPerCall(2000, [&] { g_sink = g_sink + MRVPasswordStrength::Estimate(password).score; });
    std::printf("strength estimate of a 20-character password: %.1f us per call\n", ns / 1000.0);
    return 0;
}
