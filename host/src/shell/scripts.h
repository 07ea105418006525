#pragma once
// Scripts the shell adds to every page of its windows. User scripts run
// regardless of the page's content policy.

namespace zv::shell {

// A primary-button click on a link whose target is "_blank" (or with Ctrl or
// Shift held) goes to the system browser through the URL opener instead of
// navigating the window. A refusal by the allow-list is silent.
inline constexpr const char* kLinkOpenerScript = R"JS(
(function () {
  window.addEventListener('click', function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    var path = typeof e.composedPath === 'function' ? e.composedPath() : [];
    var link = null;
    for (var i = 0; i < path.length; i++) {
      var el = path[i];
      if (el && el.nodeType === 1 && String(el.localName).toLowerCase() === 'a') { link = el; break; }
    }
    if (!link) return;
    var href = link.getAttribute('href');
    if (!href) return;
    var target = link.getAttribute('target');
    if (!target) {
      var base = document.querySelector('base[target]');
      target = base ? base.getAttribute('target') : '';
    }
    if (!(target === '_blank' || e.ctrlKey || e.shiftKey)) return;
    var url;
    try { url = new URL(href, document.baseURI); } catch (err) { return; }
    if (['http:', 'https:', 'mailto:', 'tel:'].indexOf(url.protocol) < 0) return;
    e.preventDefault();
    var ipc = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc;
    if (!ipc) return;
    Promise.resolve(ipc.postMessage({ cmd: 'opener:open_url', args: JSON.stringify({ url: url.href }) }))
      .catch(function () {});
  });
})();
)JS";

// Delivers an event to this document; run with the arguments name and payload
// (the payload as JSON text).
inline constexpr const char* kDispatchBody =
    "if (window.__zentroDispatch) window.__zentroDispatch(name, payload);";

}  // namespace zv::shell
