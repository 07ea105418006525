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

// A short notice over a page reloaded after its web process ended.
inline constexpr const char* kRecoveredNotice = R"JS(
(function () {
  var n = document.createElement('div');
  n.className = 'shell-recovered';
  n.setAttribute('role', 'status');
  n.textContent = '页面进程意外退出，已重新载入';
  n.style.cssText = 'position:fixed;left:50%;bottom:24px;transform:translateX(-50%);z-index:99999;' +
    'padding:8px 16px;border-radius:6px;background:#273449;color:#e2e8f0;border:1px solid #fbbf24;font-size:13px';
  document.body.appendChild(n);
  setTimeout(function () { n.remove(); }, 8000);
})();
)JS";

// Delivers an event to this document; run with the arguments name and payload
// (the payload as JSON text).
inline constexpr const char* kDispatchBody =
    "if (window.__zentroDispatch) window.__zentroDispatch(name, payload);";

}  // namespace zv::shell
