// A host keeps X errors that its plug-ins' windows cause non-fatal, as DAWs
// do: Xlib's default handler ends the process.

#include <X11/Xlib.h>

namespace
{
int ignoreXError (Display*, XErrorEvent*) { return 0; }
}

void keepXErrorsNonFatal()
{
    XSetErrorHandler (ignoreXError);
}
