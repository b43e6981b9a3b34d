// Runs the store's tree removal on one path, for tests that need it done without root's privileges.
//
//   helper_removetree <path>      prints "removed true" or "removed false"

#include "foundation/fileoperations.h"

#include <QCoreApplication>
#include <iostream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (app.arguments().size() != 2)
        return 2;
    std::cout << "removed " << (removeTree(app.arguments().at(1)) ? "true" : "false") << std::endl;
    return 0;
}
