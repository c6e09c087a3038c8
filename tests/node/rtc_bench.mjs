// node-datachannel against itself on loopback, two peers in this process: the reference the WebRTC
// benchmark measures our layer against. Usage: node rtc_bench.mjs roundtrip|throughput <iterations>
// [burst]. Prints one JSON line per iteration ({"seconds": s}) after the channel opened, then {"done":true}.
import nodeDataChannel from 'node-datachannel';

const mode = process.argv[2];
const iterations = Number(process.argv[3] || 0);
const burst = Number(process.argv[4] || 500);
const kMessage = 1200;
if ((mode !== 'roundtrip' && mode !== 'throughput') || !(iterations > 0)) {
  process.stderr.write('usage: node rtc_bench.mjs roundtrip|throughput <iterations> [burst]\n');
  process.exit(2);
}

const lifetime = setTimeout(() => finish(3), 120000);
const config = { iceServers: [], bindAddress: '127.0.0.1' };
const offerer = new nodeDataChannel.PeerConnection('offerer', config);
const answerer = new nodeDataChannel.PeerConnection('answerer', config);
const out = (object) => process.stdout.write(JSON.stringify(object) + '\n');

offerer.onLocalDescription((sdp, type) => answerer.setRemoteDescription(sdp, type));
offerer.onLocalCandidate((candidate, mid) => answerer.addRemoteCandidate(candidate, mid));
answerer.onLocalDescription((sdp, type) => offerer.setRemoteDescription(sdp, type));
answerer.onLocalCandidate((candidate, mid) => offerer.addRemoteCandidate(candidate, mid));

const echoes = [];
answerer.onDataChannel((dc) => {
  echoes.push(dc);
  dc.onMessage((message) => {
    if (typeof message !== 'string' && dc.isOpen()) dc.sendMessageBinary(Buffer.from(message));
  });
});

const channel = offerer.createDataChannel('reliable_data');
const payload = Buffer.alloc(kMessage, mode === 'roundtrip' ? 0x5a : 0xa5);
let received = 0;
let expected = 0;
let started = 0n;
let done = 0;

function startIteration() {
  started = process.hrtime.bigint();
  const count = mode === 'roundtrip' ? 1 : burst;
  expected += count;
  for (let i = 0; i < count; ++i) channel.sendMessageBinary(payload);
}

channel.onMessage((message) => {
  if (typeof message === 'string' || message.length !== kMessage) return;
  if (++received < expected) return;
  out({ seconds: Number(process.hrtime.bigint() - started) / 1e9 });
  if (++done >= iterations) {
    out({ done: true });
    finish(0);
    return;
  }
  startIteration();
});
channel.onOpen(() => startIteration());

function finish(code) {
  clearTimeout(lifetime);
  channel.close();
  for (const dc of echoes) dc.close();
  offerer.close();
  answerer.close();
  nodeDataChannel.cleanup();
  process.exit(code);
}
