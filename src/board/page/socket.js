// The page's one channel to the board: the WebSocket /ws, opened again by
// itself when it drops. Everything the board says comes in through onMessage;
// the only thing the page says is which unit's lines it watches.

export class BoardSocket {
  constructor({ onMessage, onOpen, onClose }) {
    this.onMessage = onMessage;
    this.onOpen = onOpen;
    this.onClose = onClose;
    this.socket = null;
    this.retryMs = 1000;
    this.watched = null;
  }

  connect() {
    const scheme = location.protocol === 'https:' ? 'wss://' : 'ws://';
    const socket = this.socket = new WebSocket(scheme + location.host + '/ws');
    socket.onopen = () => {
      this.retryMs = 1000;
      this.sendWatch();
      this.onOpen();
    };
    socket.onmessage = (event) => {
      let message;
      try { message = JSON.parse(event.data); } catch (e) { return; }
      this.onMessage(message);
    };
    socket.onclose = () => {
      this.socket = null;
      this.onClose();
      setTimeout(() => this.connect(), this.retryMs);
      this.retryMs = Math.min(this.retryMs * 2, 5000);
    };
  }

  // { bus, unit } or null; said again after every reconnect.
  watch(watched) {
    this.watched = watched;
    this.sendWatch();
  }

  sendWatch() {
    if (this.socket && this.socket.readyState === WebSocket.OPEN)
      this.socket.send(JSON.stringify({ watch: this.watched }));
  }
}
