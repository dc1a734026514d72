/*
 * Passes the documents' switches on to the attached web view and relays its change signal, doing
 * nothing when there is no view.
 */
#include "WebViewFace.h"

#include "MapPalette.h"

#include <QJSEngine>

namespace tarvo {

namespace {

WebView *attachedView = nullptr;

} // namespace

// The view is picked up here only, so attach() must come before the engine makes the face; a later
// one changes nothing for it.
WebViewFace::WebViewFace(QObject *parent) : QObject(parent), view(attachedView)
{
    if (view)
        connect(view, &WebView::changed, this, &WebViewFace::changed);
}

void WebViewFace::attach(WebView *webView)
{
    attachedView = webView;
}

WebViewFace *WebViewFace::create(QQmlEngine *, QJSEngine *)
{
    // One per engine, owned by it.
    return new WebViewFace;
}

void WebViewFace::setRunning(bool run)
{
    if (view)
        view->setRunning(run);
}

void WebViewFace::setPaletteKind(int kind)
{
    if (view)
        view->setPalette(MapPalette::of(MapPalette::kindOf(kind)));
}

void WebViewFace::setNetworkOpen(bool open)
{
    if (view)
        view->setNetworkOpen(open);
}

void WebViewFace::renewToken()
{
    if (view)
        view->renewToken();
}

} // namespace tarvo
