// SPDX-License-Identifier: MIT
#pragma once

#include "toolkit/application.h"
#include "web/web_context.h"

#include <QApplication>
#include <QTest>

#include <memory>

namespace tivora::test {

// The test program's web context, made on first use, as the program makes one for all its windows.
inline std::unique_ptr<web::WebContext> webContextInstance;

inline web::WebContext& webContext()
{
    if (!webContextInstance)
        webContextInstance = std::make_unique<web::WebContext>();
    return *webContextInstance;
}

}  // namespace tivora::test

inline tivora::web::WebContext& testWeb() { return tivora::test::webContext(); }

// Like QTEST_MAIN, with the toolkit prepared the way the program prepares it; the web context
// goes after the tests and before the application.
#define TIVORA_TEST_MAIN(TestClass)                   \
    int main(int argc, char* argv[])                  \
    {                                                 \
        tivora::toolkit::prepareToolkit();            \
        QApplication application(argc, argv);         \
        tivora::toolkit::prepareGraphics();           \
        QTEST_SET_MAIN_SOURCE_PATH                    \
        int result = 0;                               \
        {                                             \
            TestClass test;                           \
            result = QTest::qExec(&test, argc, argv); \
        }                                             \
        tivora::test::webContextInstance.reset();     \
        return result;                                \
    }
