// The XML layer in one include: the UTF-16 facade, the UTF-8 tree under it, and the codec streams.
#pragma once

#include "xml/XmlTreeStreams.h"
#include "xml/XmlTreeText.h"
#include "xml/XmlTreeWide.h"
