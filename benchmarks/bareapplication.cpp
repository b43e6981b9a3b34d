// The yardstick of kavlo2's start-up: a program that builds a QApplication and exits.
#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    return 0;
}
