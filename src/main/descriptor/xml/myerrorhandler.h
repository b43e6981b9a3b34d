#pragma once

#include <xercesc/sax/HandlerBase.hpp>

// Makes every recoverable parse error fatal (the inherited fatalError throws), so a document the parser
// only complains about never passes as parsed; warnings stay ignored.
class MyErrorHandler : public xercesc::HandlerBase
{
public:
    void error(const xercesc::SAXParseException &exc) override { fatalError(exc); }
};
