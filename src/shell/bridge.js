// The launcher's script interface, window.__VORNHOLD__. The shell injects it at document start into
// the top frame of the launcher's own pages only, and calls this function with the page's bridge
// token: the shell answers only messages that carry it, and only this closure knows it.
((token) => {
  "use strict";
  const channel = window.webkit.messageHandlers.vornhold;
  const post = channel.postMessage.bind(channel);

  // Arguments travel as the page's own JSON text, members in the order the page wrote them. The
  // shell rejects with an Error; the page gets the message text itself as the reason.
  const send = async (name, args) => {
    try {
      const text = JSON.stringify(args === undefined ? {} : args);
      return await post({ token, name: String(name), args: text === undefined ? "null" : text });
    } catch (error) {
      throw error instanceof Error ? error.message : error;
    }
  };

  // Replies travel as JSON text and become values only here.
  const invoke = async (name, args) => JSON.parse(await send(name, args));

  // Every listen call is one registration, so the same handler may be registered twice and removed
  // once per registration.
  const listeners = new Map();

  const remove = async (event, entry) => {
    const list = listeners.get(event) || [];
    const at = list.indexOf(entry);
    if (at < 0) return;
    list.splice(at, 1);
    await send("shell:event.unlisten", { event });
  };

  const listen = async (event, handler) => {
    if (typeof handler !== "function") throw "event handler must be a function";
    await send("shell:event.listen", { event });
    const entry = { handler };
    if (!listeners.has(event)) listeners.set(event, []);
    listeners.get(event).push(entry);
    return () => remove(event, entry);
  };

  const unlisten = async (event, handler) => {
    const entry = (listeners.get(event) || []).find((e) => e.handler === handler);
    if (entry) await remove(event, entry);
  };

  // The shell delivers each event here, its payload as JSON text.
  const deliver = (event, payloadText) => {
    const list = listeners.get(event);
    if (!list || list.length === 0) return;
    const payload = JSON.parse(payloadText);
    for (const { handler } of list.slice()) {
      try {
        handler({ payload });
      } catch (error) {
        console.error(error);
      }
    }
  };

  Object.defineProperty(window, "__VORNHOLD_DELIVER__", { value: deliver });
  Object.defineProperty(window, "__VORNHOLD__", {
    enumerable: true,
    value: Object.freeze({
      core: Object.freeze({ invoke }),
      event: Object.freeze({ listen, unlisten }),
    }),
  });
})
