/*
 * Runs the registered tests under a QCoreApplication, whose constructor may change the locale, so
 * LC_NUMERIC is reset after it.
 */
#include <QCoreApplication>
#include <clocale>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
