/*
 * Entry point: passes argc and argv unchanged to fimbrel_main.
 */
#include "main/startup.h"

int main(int argc, char** argv)
{
    fimbrel_main(argc, argv);
}
