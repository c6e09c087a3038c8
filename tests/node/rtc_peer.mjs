// An independent WebRTC peer (node-datachannel) driven over stdin/stdout with one JSON object per line.
// Commands in: {"cmd":"offer"}, {"type":"offer"|"answer","sdp"}, {"type":"candidate","candidate","mid"},
// {"cmd":"send","label","hex"}, {"cmd":"close"}. Events out: descriptions and candidates in the same
// form, {"event":"channel","label","id"}, {"event":"open","label"}, {"event":"message","label","hex"}.
// Every binary message received is echoed back on its channel; "--quiet" leaves out message events.
import nodeDataChannel from 'node-datachannel';
import readline from 'node:readline';

const quiet = process.argv.includes('--quiet');
const out = (object) => process.stdout.write(JSON.stringify(object) + '\n');
const channels = new Map();

// Loopback only, and never longer than a test may take.
const lifetime = setTimeout(() => finish(3), 60000);
const pc = new nodeDataChannel.PeerConnection('node-peer', { iceServers: [], bindAddress: '127.0.0.1' });
pc.onLocalDescription((sdp, type) => out({ type: String(type).toLowerCase(), sdp }));
pc.onLocalCandidate((candidate, mid) => out({ type: 'candidate', candidate, mid }));
pc.onDataChannel((dc) => {
  out({ event: 'channel', label: dc.getLabel(), id: dc.getId() });
  watch(dc, dc.isOpen());
});

function watch(dc, alreadyOpen) {
  const label = dc.getLabel();
  channels.set(label, dc);
  const opened = () => {
    out({ event: 'open', label });
    dc.sendMessageBinary(Buffer.from('hello from node on ' + label));
  };
  if (alreadyOpen) opened();
  else dc.onOpen(opened);
  dc.onMessage((message) => {
    if (typeof message === 'string') return;
    if (!quiet) out({ event: 'message', label, hex: Buffer.from(message).toString('hex') });
    if (dc.isOpen()) dc.sendMessageBinary(Buffer.from(message));
  });
}

function finish(code) {
  clearTimeout(lifetime);
  for (const dc of channels.values()) dc.close();
  pc.close();
  nodeDataChannel.cleanup();
  process.exit(code);
}

const input = readline.createInterface({ input: process.stdin });
input.on('line', (line) => {
  if (!line.trim()) return;
  const m = JSON.parse(line);
  if (m.cmd === 'offer') {
    watch(pc.createDataChannel('reliable_data'), false);
    watch(pc.createDataChannel('unreliable_data', { unordered: true, maxPacketLifeTime: 0 }), false);
  } else if (m.type === 'offer' || m.type === 'answer') {
    pc.setRemoteDescription(m.sdp, m.type);
  } else if (m.type === 'candidate') {
    pc.addRemoteCandidate(m.candidate, m.mid);
  } else if (m.cmd === 'send') {
    channels.get(m.label).sendMessageBinary(Buffer.from(m.hex, 'hex'));
  } else if (m.cmd === 'close') {
    finish(0);
  }
});
input.on('close', () => finish(0));
