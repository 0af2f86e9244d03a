// Injected at document start into every page of the application's own scheme. It is the only
// route from a page to the native side: requests go out through the "vumo" script message
// handler, whose reply promise carries exactly one answer; events come back through dispatch().
(() => {
  if (window.__VUMO_IPC__) return;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vumo;
  const listeners = new Map(); // event name -> Map(id -> callback)
  let nextListenerId = 1;

  const toPlain = (_key, value) => {
    if (value instanceof ArrayBuffer) return Array.from(new Uint8Array(value));
    if (ArrayBuffer.isView(value)) return Array.from(new Uint8Array(value.buffer, value.byteOffset, value.byteLength));
    return value;
  };

  function invoke(cmd, args) {
    if (!channel) return Promise.reject("The native bridge is not available in this page");
    let raw = false;
    let body = args;
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args) || Array.isArray(args)) {
      raw = true;
      body = {};
    } else if (args === undefined || args === null) {
      body = {};
    }
    let text;
    try {
      text = JSON.stringify({ cmd: String(cmd), args: body, raw }, toPlain);
    } catch (error) {
      return Promise.reject(String(error && error.message ? error.message : error));
    }
    return channel.postMessage(text).then((reply) => {
      const answer = JSON.parse(reply);
      if (answer.ok) return answer.value;
      throw answer.error;
    });
  }

  function dispatch(event, payload) {
    const callbacks = listeners.get(event);
    if (!callbacks) return;
    for (const [id, callback] of Array.from(callbacks)) {
      try {
        callback({ event, id, payload });
      } catch (error) {
        console.error(error);
      }
    }
  }

  function listen(event, callback) {
    const id = nextListenerId++;
    return invoke("plugin:event|listen", { event, handler: id }).then(() => {
      if (!listeners.has(event)) listeners.set(event, new Map());
      listeners.get(event).set(id, callback);
      return () => {
        const callbacks = listeners.get(event);
        if (callbacks) {
          callbacks.delete(id);
          if (callbacks.size === 0) listeners.delete(event);
        }
        return invoke("plugin:event|unlisten", { event, eventId: id });
      };
    });
  }

  // The shell loads the other windows' pages once the main page's first screen the user can act
  // on is drawn: they share its web process, and their scripts would hold that screen back. Only
  // the main page has the handler; elsewhere this does nothing.
  function firstScreenDrawn() {
    const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.firstScreen;
    if (handler) handler.postMessage("");
  }

  Object.defineProperty(window, "__VUMO_IPC__", {
    value: Object.freeze({ invoke, listen, dispatch, firstScreenDrawn }),
    writable: false,
    configurable: false,
  });
})();
