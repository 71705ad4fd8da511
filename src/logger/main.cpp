/*
 * Entry point: the bus logger parses the arguments and returns the exit code.
 */
#include "logger/BusLogger.h"

int main(int argc, char** argv)
{
    return runBusLogger(argc, argv);
}
