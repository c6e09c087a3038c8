// Sound fixtures: effect records, WAV files and Ogg Vorbis encoding.
#include "soundwriter/sound_writer.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace soundwriter {

namespace {

// Eight entries are written whatever the list holds: a missing name leaves just its line end, and
// names after the eighth are ignored.
void names(reswriter::ByteBuilder &out, const std::vector<std::string> &list, const std::string &lineEnd) {
  for (std::size_t i = 0; i < 8; ++i) {
    if (i < list.size())
      out.text(list[i]);
    out.text(lineEnd);
  }
}

reswriter::Bytes formatChunk(const reswriter::WaveFormat &format, std::uint16_t tag) {
  // Bytes per frame over all channels: 2 channels of 16 bits give 4, and at 44100 Hz the byte rate
  // below becomes 176400.
  const std::uint16_t block = std::uint16_t(format.channels * format.bitsPerSample / 8);
  reswriter::ByteBuilder fmt;
  fmt.u16(tag)
      .u16(format.channels)
      .u32(format.sampleRate)
      .u32(format.sampleRate * block)
      .u16(block)
      .u16(format.bitsPerSample);
  return fmt.take();
}

void appendPage(Bytes &out, const ogg_page &page) {
  out.insert(out.end(), page.header, page.header + page.header_len);
  out.insert(out.end(), page.body, page.body + page.body_len);
}

} // namespace

SfxRecord record(std::vector<std::string> files, std::uint32_t flags, std::uint8_t priority, std::int32_t volume) {
  SfxRecord r;
  r.files = std::move(files);
  r.flags = flags;
  r.priority = priority;
  r.volume = volume;
  return r;
}

// The two layouts share the priority and the first list of names. The flags before the priority,
// and the volume and second list after it, exist only in the tagged one, so the order of these
// writes is the format.
Bytes sfxItem(const SfxRecord &record, bool tagged) {
  reswriter::ByteBuilder out;
  if (tagged)
    out.u32(record.flags);
  out.u8(record.priority);
  if (tagged)
    out.i32(record.volume);
  names(out, record.files, record.lineEnd);
  if (tagged)
    names(out, record.secondFiles, record.lineEnd);
  return out.take();
}

std::vector<Bytes> sfxItems(const std::vector<SfxRecord> &records, bool tagged) {
  std::vector<Bytes> items;
  for (const SfxRecord &r : records)
    items.push_back(sfxItem(r, tagged));
  return items;
}

bool taggedLayout(int engineVersion) { return engineVersion >= 15; }

std::vector<Bytes> sfxItemsFor(const std::vector<SfxRecord> &records, int engineVersion) {
  const bool tagged = taggedLayout(engineVersion);
  std::vector<Bytes> items;
  // Taken by value because the priority may be changed below; the caller's records stay as they
  // were.
  for (SfxRecord r : records) {
    // Looping is tested first, so a record with both flags gets priority 0 rather than 100. In the
    // tagged layout the priority is left alone, as the flags themselves are written.
    if (!tagged && (r.flags & SfxLooping))
      r.priority = UntaggedLoopingPriority;
    else if (!tagged && (r.flags & SfxMustPlay))
      r.priority = UntaggedMustPlayPriority;
    items.push_back(sfxItem(r, tagged));
  }
  return items;
}

// `amplitude` should stay within 1, since the samples aren't clamped here. Every channel gets the
// same value, and any depth other than 8 is written as 16 bits.
Bytes tone(const reswriter::WaveFormat &format, int frames, double hertz, double amplitude) {
  reswriter::ByteBuilder out;
  const double pi = std::acos(-1.0);
  for (int i = 0; i < frames; ++i) {
    const double v = amplitude * std::cos(2.0 * pi * hertz * i / format.sampleRate);
    for (int c = 0; c < format.channels; ++c) {
      // 8-bit WAV samples are unsigned with silence at 128, so v = 1 gives 255 and v = -1 gives 1.
      // 16-bit samples are signed around 0.
      if (format.bitsPerSample == 8)
        out.u8(std::uint8_t(std::lround(128.0 + v * 127.0)));
      else
        out.u16(std::uint16_t(std::int16_t(std::lround(v * 32767.0))));
    }
  }
  return out.take();
}

Bytes wave(const reswriter::WaveFormat &format, const Bytes &samples, WaveDamage damage) {
  using reswriter::ResWriter;
  // NotPcm changes only the tag in the header; the sample bytes are written as for a good file.
  const Bytes fmt = formatChunk(format, damage == WaveDamage::NotPcm ? 3 : 1);
  switch (damage) {
  case WaveDamage::None:
  case WaveDamage::NotPcm: return ResWriter::riff("WAVE").chunk("fmt ", fmt).chunk("data", samples).bytes();
  case WaveDamage::ShortFormat:
    // Keeping 14 of the 16 bytes cuts off the last field, the bits per sample.
    return ResWriter::riff("WAVE").chunk("fmt ", Bytes(fmt.begin(), fmt.begin() + 14)).chunk("data", samples).bytes();
  case WaveDamage::DataFirst: return ResWriter::riff("WAVE").chunk("data", samples).chunk("fmt ", fmt).bytes();
  // A small LIST chunk takes the place of "data", so the file still has a second chunk to walk
  // over.
  case WaveDamage::NoData: return ResWriter::riff("WAVE").chunk("fmt ", fmt).chunk("LIST", Bytes(4, 0)).bytes();
  case WaveDamage::NoFormat: return ResWriter::riff("WAVE").chunk("data", samples).bytes();
  case WaveDamage::NotWave: return ResWriter::riff("AVI ").chunk("fmt ", fmt).chunk("data", samples).bytes();
  case WaveDamage::LongData:
    // The claimed size exceeds the real one even for empty samples: 100 bytes are announced as
    // 464, and none as 64.
    return ResWriter::riff("WAVE")
        .chunk("fmt ", fmt)
        .chunkWithSize("data", std::uint32_t(samples.size() * 4 + 64), samples)
        .bytes();
  }
  return {};
}

Bytes oggVorbis(int channels, int rate, const std::vector<float> &samples, float quality) {
  vorbis_info info;
  vorbis_info_init(&info);
  // Settings the encoder refuses give empty output. The info structure has to be cleared on this
  // path too.
  if (vorbis_encode_init_vbr(&info, channels, rate, quality) != 0) {
    vorbis_info_clear(&info);
    return {};
  }
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_dsp_state dsp;
  vorbis_block block;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  ogg_stream_init(&stream, 0x4b6f7276); // a fixed serial: equal inputs give equal files
  Bytes out;
  {
    ogg_packet header, commentPacket, codebooks;
    vorbis_analysis_headerout(&dsp, &comment, &header, &commentPacket, &codebooks);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &commentPacket);
    ogg_stream_packetin(&stream, &codebooks);
    ogg_page page;
    // Flushing forces the three header packets out at once, so that audio starts on a fresh page
    // as the Vorbis mapping for Ogg requires.
    while (ogg_stream_flush(&stream, &page) != 0)
      appendPage(out, page);
  }
  // `channels` must not be 0. Samples that don't fill a last frame are left out.
  const std::size_t frames = samples.size() / std::size_t(channels);
  std::size_t done = 0;
  bool ended = false;
  while (!ended) {
    // Input goes in by blocks of at most 1024 frames. Once all are consumed the block is empty,
    // which leads to the closing pass below; empty input goes straight to it.
    const std::size_t chunk = std::min<std::size_t>(1024, frames - done);
    if (chunk == 0) {
      // Writing zero frames tells the encoder that the stream ends, so it releases what it still
      // holds and marks the last packet.
      vorbis_analysis_wrote(&dsp, 0);
    } else {
      // The encoder wants one array per channel, so the interleaved input is split: in stereo,
      // frame 10 of channel 1 comes from samples[21].
      float **buffer = vorbis_analysis_buffer(&dsp, int(chunk));
      for (std::size_t i = 0; i < chunk; ++i)
        for (int c = 0; c < channels; ++c)
          buffer[c][i] = samples[(done + i) * std::size_t(channels) + std::size_t(c)];
      vorbis_analysis_wrote(&dsp, int(chunk));
      done += chunk;
    }
    // One submission may yield no block or several, so each stage is drained before more input:
    // blocks are analysed, pass through bitrate management as packets, and packets collect into
    // pages.
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
        ogg_stream_packetin(&stream, &packet);
        ogg_page page;
        // Unlike a flush, pageout hands over a page only when enough data has gathered or the
        // stream has ended; the remainder waits in the stream.
        while (ogg_stream_pageout(&stream, &page) != 0) {
          appendPage(out, page);
          if (ogg_page_eos(&page))
            ended = true;
        }
      }
    }
    // Ends the loop after the closing pass even if no page marked as last has come out; the flush
    // below collects anything left.
    if (chunk == 0)
      ended = true;
  }
  ogg_page page;
  while (ogg_stream_flush(&stream, &page) != 0)
    appendPage(out, page);
  // Torn down in reverse order of set-up: the block depends on the encoder state and that state on
  // the info, so the info goes last.
  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return out;
}

Bytes oggTone(int channels, int rate, int frames, double hertz, double amplitude) {
  // `frames` must not be negative, because the cast would turn it into a huge size.
  std::vector<float> samples(std::size_t(frames) * std::size_t(channels));
  const double pi = std::acos(-1.0);
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      samples[std::size_t(i) * std::size_t(channels) + std::size_t(c)] =
          float(amplitude * std::cos(2.0 * pi * hertz * i / rate));
  return oggVorbis(channels, rate, samples);
}

std::vector<float> noiseBurst(int frames, std::uint32_t seed, double amplitude) {
  // A negative count gives an empty burst.
  std::vector<float> samples(std::size_t(std::max(frames, 0)));
  // Zero would stay zero through every shift and xor, so seed 0 is replaced and gives the same
  // burst as seed 1.
  std::uint32_t state = seed ? seed : 1u;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // xorshift32: the same on every platform, unlike the standard library's distributions.
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    // Maps the 32-bit state to -1..1: 2147483648 becomes 0 and the largest state falls just short
    // of 1.
    const double white = double(state) / 2147483648.0 - 1.0;
    // The last factor is the fade: in a burst of 1000 frames, sample 0 has full strength, sample
    // 500 half and sample 999 a thousandth.
    samples[i] = float(amplitude * white * (1.0 - double(i) / double(samples.size())));
  }
  return samples;
}

std::vector<float> toneSamples(int frames, int rate, double hertz, double amplitude) {
  std::vector<float> samples(std::size_t(std::max(frames, 0)));
  const double pi = std::acos(-1.0);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = float(amplitude * std::cos(2.0 * pi * hertz * double(i) / rate));
  return samples;
}

Bytes pcm16(const std::vector<float> &samples) {
  reswriter::ByteBuilder out;
  // Clamping before scaling keeps the result inside 16 bits: 1.5 is written as 32767 and -1 as
  // -32767.
  for (const float v : samples)
    out.u16(std::uint16_t(std::int16_t(std::lround(std::clamp(double(v), -1.0, 1.0) * 32767.0))));
  return out.take();
}

Bytes oggTwoTones(double seconds, double leftHertz, double rightHertz, double amplitude) {
  const int rate = 44100;
  // The fraction of a frame is cut off; half a second gives 22050 frames.
  const int frames = int(seconds * rate);
  const std::vector<float> left = toneSamples(frames, rate, leftHertz, amplitude);
  const std::vector<float> right = toneSamples(frames, rate, rightHertz, amplitude);
  std::vector<float> samples(std::size_t(frames) * 2);
  for (std::size_t i = 0; i < std::size_t(frames); ++i) {
    samples[2 * i] = left[i];
    samples[2 * i + 1] = right[i];
  }
  return oggVorbis(2, rate, samples);
}

int musicFrames(Music kind) {
  switch (kind) {
  case Music::TwoSeconds: return 88200;
  case Music::Short: return 1000;
  // At 4 bytes a frame this is 262128 bytes, which is the ring's 262144 less the 16 skipped at its
  // start.
  case Music::RingExact: return 65532;
  case Music::Mono:
  // Half a second for the mono file at 44100 Hz, a whole second at the low rate.
  case Music::LowRate: return 22050;
  }
  return 0;
}

Bytes music(Music kind) {
  const int channels = kind == Music::Mono ? 1 : 2;
  const int rate = kind == Music::LowRate ? 22050 : 44100;
  const int frames = musicFrames(kind);
  const double pi = std::acos(-1.0);
  std::vector<float> samples(std::size_t(frames) * std::size_t(channels));
  // Channel 0 gets 440 Hz and channel 1 660 Hz, so a mono file holds only the 440 Hz tone.
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      samples[std::size_t(i) * std::size_t(channels) + std::size_t(c)] =
          float(0.4 * std::cos(2.0 * pi * (c ? 660.0 : 440.0) * i / rate));
  return oggVorbis(channels, rate, samples);
}

} // namespace soundwriter
