// AI results of the selected day or week.
import type { AiContextItem } from '../types';
import {
  AI_CATEGORY_COLORS, aiCategoryColor, confidenceColor, contextTimeText, contextTitle, extractedTextPreview, parseTopics,
} from '../logic/panels';
import { blend, parseColor, readableOn, toHex } from '../logic/contrast';
import { formatClock, parseInstant } from '../logic/time';
import { TILE_FACE } from './ScreenshotsPanel';

/** A colour as text on the card. */
const onCard = (color: string) => readableOn(color, [TILE_FACE]);
/** A colour as text on a badge of the same colour at 0.2 over the card. */
const onTint = (color: string) => {
  const c = parseColor(color);
  const face = parseColor(TILE_FACE);
  return c && face ? readableOn(color, [toHex(blend(c, 0.2, face))]) : color;
};

function ResultCard({ result }: { result: AiContextItem }) {
  const colour = aiCategoryColor(result.category);
  const timeText = contextTimeText(result);
  const t = parseInstant(timeText);
  const confidence = typeof result.confidence === 'number' ? result.confidence : 0;
  const topics = parseTopics(result.topics);
  return (
    <div
      className="ai-result-card"
      style={{
        background: TILE_FACE, border: '1px solid #334155', borderRadius: 8, padding: 16, marginBottom: 16,
        textAlign: 'left',
      }}
    >
      <div style={{ display: 'flex', justifyContent: 'space-between', alignItems: 'flex-start', gap: 12 }}>
        <div style={{ minWidth: 0 }}>
          <div className="ai-result-title" style={{ color: '#f1f5f9', fontWeight: 600, fontSize: 14, marginBottom: 6 }}>
            {contextTitle(result.detected_task)}
          </div>
          <div style={{ color: '#94a3b8', fontSize: 12 }}>
            {timeText && !Number.isNaN(t) && (
              <>
                <span style={{ color: onCard(colour ?? AI_CATEGORY_COLORS.Other) }}>{formatClock(new Date(t))}</span>
                {' • '}
              </>
            )}
            Category: <strong style={{ color: onCard(colour ?? '#cbd5e1') }}>{result.category}</strong>
            {' • '}
            Sentiment: <strong style={{ color: '#cbd5e1' }}>{result.sentiment}</strong>
            {' • '}
            Confidence:{' '}
            <strong style={{ color: onCard(confidenceColor(confidence)) }}>{Math.round(confidence * 100)}%</strong>
          </div>
        </div>
        {result.synced_to_cloud ? (
          <span style={{ color: onTint('#22c55e'), background: 'rgba(34, 197, 94, 0.2)', borderRadius: 4, padding: '2px 8px', fontSize: 11, flexShrink: 0 }}>
            ✅ Synced
          </span>
        ) : (
          <span style={{ color: onTint('#fbbf24'), background: 'rgba(251, 191, 36, 0.2)', borderRadius: 4, padding: '2px 8px', fontSize: 11, flexShrink: 0 }}>
            ⏳ Pending Sync
          </span>
        )}
      </div>
      {topics.length > 0 && (
        <div style={{ marginTop: 10, display: 'flex', flexWrap: 'wrap', gap: 6, alignItems: 'center', fontSize: 12 }}>
          <span style={{ color: '#94a3b8' }}>Topics:</span>
          {topics.map((topic, i) => (
            <span key={`${i}-${topic}`} style={{ color: '#cbd5e1', background: '#334155', borderRadius: 12, padding: '2px 8px', fontSize: 11 }}>
              {topic}
            </span>
          ))}
        </div>
      )}
      {result.extracted_text && (
        <div
          style={{
            marginTop: 10, background: '#0f172a', borderRadius: 6, padding: 10, maxHeight: 200, overflowY: 'auto',
            whiteSpace: 'pre-wrap', fontSize: 11, color: '#cbd5e1',
          }}
        >
          <div style={{ color: '#94a3b8', fontWeight: 600, marginBottom: 4 }}>Extracted Text (OCR from screenshots):</div>
          {extractedTextPreview(result.extracted_text)}
        </div>
      )}
      <div style={{ marginTop: 10, color: onCard('#64748b'), fontSize: 11 }}>Screenshot IDs: {result.screenshot_ids}</div>
    </div>
  );
}

export function AiResultsPanel({ results, total, dateText }: { results: AiContextItem[]; total: number; dateText: string }) {
  return (
    <div className="card all-activity-view">
      <div className="all-activity-header">
        <h2>AI ANALYSIS RESULTS</h2>
        <span className="ai-results-summary">
          {results.length} analysis results for {dateText}
          {total > results.length && <span style={{ color: '#fbbf24' }}> ({total} total across all dates)</span>}
        </span>
      </div>
      <div className="ai-results-list" tabIndex={0} role="region" aria-label="AI analysis results" style={{ maxHeight: 'calc(100vh - 200px)', overflowY: 'auto' }}>
        {results.length === 0 ? (
          <div className="empty-state">
            No AI analysis results yet. Enable screenshots, wait for captures, then click "Analyze Now".
          </div>
        ) : (
          results.map((r, i) => <ResultCard key={r.id || `r${i}`} result={r} />)
        )}
      </div>
    </div>
  );
}
