// WriteRegValue and ReadRegValue on a warm store: the median and the 99th percentile of
// 10,000 calls each, in microseconds, and the time of sixty writes as a start-up makes them.

#include "registry/IsisReg.h"

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Sorts the caller's vector in place, so the order of the calls is lost. It needs at least one
// sample, since an empty vector would be indexed out of range.
void report(const char *what, std::vector<double> &micros)
{
    std::sort(micros.begin(), micros.end());
    // For 10,000 samples these are indices 5000 and 9900 of the sorted times, which leaves 99
    // samples after the p99.
    std::printf("%-28s median %7.1f us   p99 %7.1f us   (%zu calls)\n", what,
                micros[micros.size() / 2], micros[micros.size() * 99 / 100], micros.size());
}

// Times each call separately, because percentiles need single samples. The std::function dispatch
// falls inside the interval, storing the sample does not.
std::vector<double> timeEach(int count, const std::function<void(int)> &call)
{
    std::vector<double> micros;
    micros.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        const auto start = std::chrono::steady_clock::now();
        call(i);
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
    }
    return micros;
}

} // namespace

int main()
{
    // Declared before the store so that it is destroyed after it: the directory is removed only
    // once the store is gone.
    QTemporaryDir dir;
    RegistryStore store(dir.path() + QStringLiteral("/registry.db"));
    TRegIsis reg(store);
    const QString key = QStringLiteral("\\SOFTWARE\\Orvanne\\Messages\\IsisDB\\Español\\");
    constexpr int kCalls = 10000;

    // Warm: the key and the values exist.
    for (int i = 0; i < 100; ++i)
        reg.WriteRegValue(key, QStringLiteral("m%1").arg(i), true, TRegValue::text("warm"));

    // Cycles through the warmed names m0 to m99 with a text that differs each time: m5 gets number
    // 5, then 105. Building the strings is timed too.
    auto writes = timeEach(kCalls, [&](int i) {
        reg.WriteRegValue(key, QStringLiteral("m%1").arg(i % 100), true,
                          TRegValue::text(QStringLiteral(" Mensaje número %1").arg(i)));
    });
    report("WriteRegValue (text)", writes);

    auto reads = timeEach(kCalls, [&](int i) {
        TRegValue value;
        reg.ReadRegValue(key, QStringLiteral("m%1").arg(i % 100), false, varString, value);
    });
    report("ReadRegValue (text)", reads);

    // One interval spans the whole batch, and the names startup0 to startup59 are new to this key,
    // unlike the warmed ones.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 60; ++i)
        reg.WriteRegValue(key, QStringLiteral("startup%1").arg(i), true, TRegValue::text("x"));
    std::printf("sixty start-up writes        %7.2f ms\n",
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count());
    return 0;
}
