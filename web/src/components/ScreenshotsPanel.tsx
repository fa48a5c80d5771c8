// The selected day's screenshots: counts, gallery, deletion and the full-size view.
import { useEffect, useState, type CSSProperties } from 'react';
import { invoke } from '../bridge';
import type { ScreenshotListItem } from '../types';
import { CARD_FACES, faceFor, readableOn } from '../logic/contrast';
import { screenshotCounts } from '../logic/panels';
import { localDateTimeText, parseInstant } from '../logic/time';
import { failureText } from '../logic/failures';

const localDateTime = (timestamp: string) => {
  const t = parseInstant(timestamp);
  return Number.isNaN(t) ? timestamp : localDateTimeText(new Date(t));
};

export interface ScreenshotCardProps {
  screenshot: ScreenshotListItem;
  onViewFullSize: (imageData: string) => void;
  onDelete: (id: number) => void;
}

/** The face of a screenshot tile and of an AI result card. */
export const TILE_FACE = '#1e293b';

const overlayButton = (background: string): CSSProperties => ({
  background,
  color: 'white',
  border: 'none',
  borderRadius: 6,
  padding: '6px 14px',
  cursor: 'pointer',
  fontWeight: 600,
});

export function ScreenshotCard({ screenshot, onViewFullSize, onDelete }: ScreenshotCardProps) {
  const [imageData, setImageData] = useState('');
  const [loading, setLoading] = useState(true);
  const [hovered, setHovered] = useState(false);
  const [focused, setFocused] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const [deleteHover, setDeleteHover] = useState(false);

  useEffect(() => {
    let live = true;
    setLoading(true);
    invoke<string>('get_screenshot_image', { screenshotId: screenshot.id })
      .then((data) => {
        if (live) setImageData(typeof data === 'string' ? data : '');
      })
      .catch((e) => {
        console.error('Failed to load screenshot:', e);
        if (live) setImageData('');
      })
      .finally(() => {
        if (live) setLoading(false);
      });
    return () => {
      live = false;
    };
  }, [screenshot.id]);

  const remove = async () => {
    try {
      await invoke('delete_screenshot', { screenshotId: screenshot.id });
      onDelete(screenshot.id);
    } catch (e) {
      console.error('Failed to delete screenshot:', e);
      alert(failureText('Failed to delete', e));
    } finally {
      setConfirming(false);
    }
  };

  return (
    <div
      className="screenshot-card"
      data-screenshot-id={screenshot.id}
      style={{
        position: 'relative',
        background: TILE_FACE,
        border: '1px solid #334155',
        borderRadius: 8,
        padding: 12,
        cursor: 'pointer',
        transform: hovered ? 'scale(1.02)' : 'scale(1)',
        transition: 'transform 0.2s',
        textAlign: 'left',
      }}
      tabIndex={0}
      aria-label={`Screenshot ${screenshot.id}, ${screenshot.app_name}`}
      onMouseEnter={() => setHovered(true)}
      onMouseLeave={() => setHovered(false)}
      onFocus={() => setFocused(true)}
      onBlur={(e) => {
        if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setFocused(false);
      }}
      onClick={() => {
        if (imageData) onViewFullSize(imageData);
      }}
      onKeyDown={(e) => {
        if (e.target !== e.currentTarget) return;
        if ((e.key === 'Enter' || e.key === ' ') && imageData) {
          e.preventDefault();
          onViewFullSize(imageData);
        }
      }}
    >
      {screenshot.analyzed && (
        <span
          style={{
            position: 'absolute', top: 18, right: 18, zIndex: 2, background: faceFor('#ffffff', '#22c55e'), color: 'white',
            borderRadius: 999, padding: '2px 8px', fontSize: 11, fontWeight: 600,
          }}
        >
          ✓ Analyzed
        </span>
      )}
      {(hovered || focused) && !confirming && (
        <button
          aria-label="Delete screenshot"
          style={{
            position: 'absolute', top: 18, left: 18, zIndex: 2, width: 32, height: 32, borderRadius: '50%',
            border: 'none', background: deleteHover ? '#dc2626' : faceFor('#ffffff', '#ef4444'), color: 'white', fontSize: 18,
            cursor: 'pointer', lineHeight: '32px',
          }}
          onMouseEnter={() => setDeleteHover(true)}
          onMouseLeave={() => setDeleteHover(false)}
          onClick={(e) => {
            e.stopPropagation();
            setConfirming(true);
          }}
        >
          ×
        </button>
      )}
      {confirming && (
        <div
          style={{
            position: 'absolute', inset: 0, zIndex: 3, background: 'rgba(0, 0, 0, 0.9)', borderRadius: 8,
            display: 'flex', flexDirection: 'column', alignItems: 'center', justifyContent: 'center', gap: 12,
            cursor: 'default',
          }}
          role="alertdialog"
          aria-label="Delete this screenshot?"
          onClick={(e) => e.stopPropagation()}
          onKeyDown={(e) => {
            if (e.key === 'Escape') {
              e.stopPropagation();
              setConfirming(false);
            }
          }}
        >
          <div style={{ color: 'white', fontWeight: 600 }}>Delete this screenshot?</div>
          <div style={{ display: 'flex', gap: 8 }}>
            <button style={overlayButton(faceFor('#ffffff', '#ef4444'))} autoFocus onClick={() => void remove()}>
              Delete
            </button>
            <button style={overlayButton('#64748b')} onClick={() => setConfirming(false)}>
              Cancel
            </button>
          </div>
        </div>
      )}
      <div style={{ height: 180, width: '100%', borderRadius: 6, overflow: 'hidden' }}>
        {loading ? (
          <div
            style={{
              height: '100%', background: '#334155', color: readableOn('#94a3b8', [TILE_FACE, '#334155']), display: 'flex', alignItems: 'center',
              justifyContent: 'center',
            }}
          >
            Loading...
          </div>
        ) : imageData ? (
          <img src={imageData} alt={`Screenshot ${screenshot.id}`} style={{ width: '100%', height: '100%', objectFit: 'cover' }} />
        ) : null}
      </div>
      <div style={{ marginTop: 8, fontSize: 12, display: 'flex', flexDirection: 'column', gap: 2 }}>
        <div style={{ color: '#94a3b8' }}>{localDateTime(screenshot.timestamp)}</div>
        <div style={{ color: '#e2e8f0', fontWeight: 600 }}>{screenshot.app_name}</div>
        <div style={{ color: '#cbd5e1', whiteSpace: 'nowrap', overflow: 'hidden', textOverflow: 'ellipsis' }}>
          {screenshot.window_title}
        </div>
        <div style={{ color: readableOn('#64748b', [TILE_FACE]), fontSize: 11 }}>
          {screenshot.size_kb}KB
          {screenshot.is_duplicate && ' • 🔄 Duplicate'}
          {screenshot.analyzed && <span style={{ color: '#22c55e' }}> • ✓ AI</span>}
        </div>
      </div>
    </div>
  );
}

export interface ScreenshotsPanelProps {
  dayScreenshots: ScreenshotListItem[];
  deletedCount: number;
  aiTestMessage: string;
  analyzeNow: () => void;
  onViewFullSize: (imageData: string, screenshot: ScreenshotListItem) => void;
  onDelete: (id: number) => void;
}

function messageColours(text: string): { background: string; border: string } {
  if (text.includes('✅')) return { background: 'rgba(34, 197, 94, 0.2)', border: '#22c55e' };
  if (text.includes('❌')) return { background: 'rgba(239, 68, 68, 0.2)', border: '#ef4444' };
  return { background: 'rgba(59, 130, 246, 0.2)', border: '#3b82f6' };
}

export function ScreenshotsPanel(props: ScreenshotsPanelProps) {
  const { dayScreenshots, deletedCount, aiTestMessage } = props;
  const counts = screenshotCounts(dayScreenshots);
  const count = (label: string, value: number, color: string) => (
    <span className="screenshot-count">
      {label}
      <strong style={{ color: readableOn(color, CARD_FACES) }}>{value}</strong>
    </span>
  );
  const colours = messageColours(aiTestMessage);
  return (
    <div className="card all-activity-view">
      <div className="all-activity-header">
        <h2>RECENT SCREENSHOTS</h2>
        <div className="screenshot-counts">
          {count('📊 Total: ', counts.total, '#e2e8f0')}
          {count('✅ Analyzed: ', counts.analyzed, '#22c55e')}
          {count('⏳ Pending: ', counts.pending, counts.pending > 0 ? '#fbbf24' : '#22c55e')}
          {count('🔄 Duplicates: ', counts.duplicates, '#64748b')}
          {count('🗑️ Deleted: ', deletedCount, deletedCount > 0 ? '#ef4444' : '#64748b')}
        </div>
        <button
          onClick={props.analyzeNow}
          style={{
            background: faceFor('#ffffff', '#4CAF50'), color: 'white', border: 'none', borderRadius: 6, padding: '8px 14px',
            fontWeight: 600, cursor: 'pointer', flexShrink: 0,
          }}
        >
          🤖 Analyze Now
        </button>
      </div>
      {aiTestMessage && (
        <div
          className="ai-test-message"
          style={{
            background: colours.background, border: `1px solid ${colours.border}`, color: 'white', borderRadius: 6,
            padding: '10px 12px', marginBottom: 12, whiteSpace: 'pre-wrap', textAlign: 'left',
          }}
        >
          {aiTestMessage}
        </div>
      )}
      <div
        className="screenshots-grid"
        tabIndex={0}
        role="region"
        aria-label="Screenshots"
        style={{
          display: 'grid', gridTemplateColumns: 'repeat(auto-fill, minmax(300px, 1fr))', gap: 16, padding: 20,
          maxHeight: 'calc(100vh - 200px)', overflowY: 'auto',
        }}
      >
        {dayScreenshots.length === 0 ? (
          <div className="empty-state" style={{ gridColumn: '1 / -1' }}>
            No screenshots yet. Enable screenshots and wait a few seconds.
          </div>
        ) : (
          dayScreenshots.map((s) => (
            <ScreenshotCard
              key={s.id}
              screenshot={s}
              onViewFullSize={(data) => props.onViewFullSize(data, s)}
              onDelete={props.onDelete}
            />
          ))
        )}
      </div>
    </div>
  );
}

export function FullSizeView({ imageData, screenshot, onClose }: { imageData: string; screenshot: ScreenshotListItem; onClose: () => void }) {
  return (
    <div
      className="fullsize-view"
      role="dialog"
      aria-modal="true"
      aria-label="Full-size screenshot"
      tabIndex={-1}
      ref={(el) => el?.focus()}
      onClick={onClose}
      style={{
        position: 'fixed', inset: 0, background: 'rgba(0, 0, 0, 0.95)', zIndex: 100000, cursor: 'pointer',
        display: 'flex', alignItems: 'center', justifyContent: 'center',
      }}
    >
      <div
        style={{
          maxWidth: '95vw', maxHeight: '95vh', display: 'flex', flexDirection: 'column', alignItems: 'center', gap: 12,
        }}
      >
        <div style={{ background: 'rgba(255, 255, 255, 0.1)', color: 'white', borderRadius: 8, padding: '8px 16px' }}>
          <div style={{ fontWeight: 'bold' }}>{screenshot.app_name}</div>
          <div style={{ fontSize: 12, opacity: 0.8 }}>{screenshot.window_title}</div>
          <div style={{ fontSize: 11, opacity: 0.6 }}>{localDateTime(screenshot.timestamp)}</div>
        </div>
        <img
          src={imageData}
          alt="Full-size screenshot"
          onClick={(e) => e.stopPropagation()}
          style={{
            maxWidth: '100%', maxHeight: 'calc(100vh - 100px)', objectFit: 'contain', borderRadius: 8,
            boxShadow: '0 8px 32px rgba(0, 0, 0, 0.6)', cursor: 'default',
          }}
        />
        <div style={{ color: '#94a3b8', fontSize: 12 }}>Click anywhere to close</div>
      </div>
    </div>
  );
}
