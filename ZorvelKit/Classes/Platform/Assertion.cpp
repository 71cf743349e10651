/*
 * Keeps the replaceable handler for internal errors in a function-local static, created on first
 * use and shared by both static methods; parameter failures never reach it and end the process
 * instead.
 */
#include "Platform/Assertion.h"

#include "Platform/Log.h"

#include <cstdio>
#include <cstdlib>

namespace {
AssertionHandler::Handler &currentHandler()
{
    static AssertionHandler::Handler handler;
    return handler;
}
} // namespace

void AssertionHandler::handleFailure(const QString &operation, const QString &file, const QString &message)
{
    // An empty std::function tests false, so after setCurrentHandler({}) the default critical log
    // line is written and the call returns.
    if (const Handler &handler = currentHandler())
        handler(operation, file, message);
    else
        qCCritical(lcZorvel).noquote() << "*** Assertion failure in" << operation << file << "-" << message;
}

AssertionHandler::Handler AssertionHandler::setCurrentHandler(Handler handler)
{
    Handler previous = std::move(currentHandler());
    currentHandler() = std::move(handler);
    return previous;
}

void parameterAssertionFailed(const char *condition, const char *file, int line)
{
    std::fprintf(stderr, "*** Assertion failure at %s:%d: Invalid parameter not satisfying: %s\n", file, line,
                 condition);
    // Flushed by hand because abort need not flush stdio buffers, and the message must be out
    // before the process stops.
    std::fflush(stderr);
    std::abort();
}
