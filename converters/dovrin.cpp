#include "convert.h"

int main(int argc, char** argv)
{
    return runConverter(DOVRIN, argc, argv);
}
