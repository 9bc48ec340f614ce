#include "webhost/XWebPageExtension.h"

XWebPageExtension::~XWebPageExtension() = default;
