// A message to itself: a new task, as a timer would be, but one that neither a hidden window's timer throttling nor a
// test's stopped clock holds back.
export function nextTask(): Promise<void> {
  return new Promise<void>((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}
