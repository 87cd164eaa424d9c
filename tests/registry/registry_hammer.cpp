// Test helper: writes values into a store as fast as it can, the way the programs do, and
// prints the number of each value once it is committed.
//   registry_hammer STORE WRITER COUNT

#include "registry/IsisReg.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    if (argc != 4)
        return 2;
    RegistryStore store(QString::fromLocal8Bit(argv[1]));
    if (store.isRefused()) {
        std::fprintf(stderr, "refused: %s\n", qPrintable(store.refusal()));
        return 1;
    }
    TRegIsis reg(store);
    const QString writer = QString::fromLocal8Bit(argv[2]);
    const long count = std::strtol(argv[3], nullptr, 10);
    for (long i = 0; i < count; ++i) {
        const QString name = QStringLiteral("v%1").arg(i);
        reg.WriteRegValue("\\SOFTWARE\\Orvanne\\Shared\\", name, true, TRegValue::integer(int(i)));
        reg.WriteRegValue("\\SOFTWARE\\Orvanne\\Writers\\" + writer + "\\", name, true,
                          TRegValue::text(writer + name));
        std::printf("%ld\n", i);
        std::fflush(stdout);
    }
    return 0;
}
