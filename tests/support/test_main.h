// SPDX-License-Identifier: MIT
#pragma once

#include "toolkit/application.h"

#include <QApplication>
#include <QTest>

// Like QTEST_MAIN, with the toolkit prepared the way the program prepares it.
#define TIVORA_TEST_MAIN(TestClass)             \
    int main(int argc, char* argv[])            \
    {                                           \
        tivora::toolkit::prepareToolkit();      \
        QApplication application(argc, argv);   \
        tivora::toolkit::prepareGraphics();     \
        QTEST_SET_MAIN_SOURCE_PATH              \
        TestClass test;                         \
        return QTest::qExec(&test, argc, argv); \
    }
