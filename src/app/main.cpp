/*
 * Runs the console with this build's edition; its result is the exit code.
 */
#include "app/Console.h"

int main(int argc, char** argv)
{
    return runConsole(argc, argv, TAVRIX_EDITION);
}
