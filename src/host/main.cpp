// The program's entry: everything happens in run().
#include "host/run.h"

int main() { tsl::host::run(); }
