/*
 * Hands every word after the program name, with the standard streams, to run.
 */
#include "app/cli.h"

#include <iostream>

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    return tarvimo::cli::run(args, std::cout, std::cerr);
}
